#include "app/window/TfrmMain.h"

#include "app/Engine.h"
#include "app/EngineThread.h"
#include "app/RunScheduler.h"
#include "app/window/JournalView.h"
#include "app/window/LogViewModel.h"
#include "app/window/SetupAssistant.h"
#include "app/window/StatusPage.h"
#include "app/window/TrayIconFrames.h"
#include "app/window/TrayStatus.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/FrontEnd.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimeEdit>
#include <cstdio>
#include <memory>

namespace velmora {

namespace {

// Lines arrive one by one during a run; the journal reads them in batches.
constexpr int LogRefreshDelayMs = 100;
// How often the page "État" writes its relative times again.
constexpr int ClockRefreshMs = 20000;

} // namespace

TfrmMain::TfrmMain(EngineThread &thread, Engine &engine, const EngineStart &start, const QString &logFile,
                   QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowStaysOnTopHint)
    , m_thread(thread)
    , m_engine(engine) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Velmora Tarvix"));
    ui.build(this);

    m_restingIcon = TrayIconFrames::restingIcon();
    m_frames = TrayIconFrames::animationFrames();
    setWindowIcon(m_restingIcon);
    // Before the actions: their state follows the run in progress.
    m_scheduler = new RunScheduler(engine, start.lastUpload, this);
    m_scheduler->timer()->setObjectName(QStringLiteral("timMain"));
    m_scheduler->readSettingsFrom([this] { return RunSettings{formSettings(), moduleSettings()}; });
    createActions();
    createTrayIcon();
    m_trayStatus = new TrayStatus(m_tray, this);

    m_animation.setInterval(TrayIconFrames::FrameIntervalMs);
    m_logRefresh.setInterval(LogRefreshDelayMs);
    m_logRefresh.setSingleShot(true);

    m_logModel = new LogViewModel(logFile, this);
    ui.dbgLog->showLog(m_logModel);
    // 120 pixels hold a date and time in the small fonts of the original desktop; a larger font
    // gets the width that shows them whole.
    const int dateWidth =
        ui.dbgLog->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")) + 14;
    ui.dbgLog->setColumnWidth(LogViewModel::DateColumn, qMax(int(DateColumnWidth), dateWidth));
    ui.dbgLog->setColumnWidth(LogViewModel::TextColumn, TextColumnWidth);
    ui.dbgLog->installEventFilter(this);
    ui.panBottom->installEventFilter(this);
    ui.edtStartingTimes->viewport()->installEventFilter(this);

    // The page a receptionist needs comes first, and the window opens on it.
    m_statusPage = new StatusPage(logFile, actUpdate, actSimulate, actStop);
    ui.pgcMain->insertTab(0, m_statusPage, QStringLiteral("État"));
    ui.pgcMain->setCurrentWidget(m_statusPage);
    m_statusPage->follow(m_engine);
    connect(m_trayStatus, &TrayStatus::failureChanged, m_statusPage, &StatusPage::showFailure);
    connect(m_statusPage, &StatusPage::verdictShown, m_trayStatus, &TrayStatus::showVerdict);
    connect(m_statusPage, &StatusPage::alertsAdded, m_trayStatus, &TrayStatus::alertsAdded);
    if (m_statusPage->health())
        m_trayStatus->startFrom(*m_statusPage->health());
    m_trayStatus->showVerdict(m_statusPage->verdict());
    // "il y a 3 min" grows old, the next run comes nearer, and the day's alert look ends at
    // midnight.
    m_clockRefresh.setInterval(ClockRefreshMs);
    connect(&m_clockRefresh, &QTimer::timeout, this, [this] {
        guarded([this] {
            showNextRun();
            m_statusPage->refreshTimes();
            m_trayStatus->refresh();
            if (m_animation.isActive())
                m_tray->setIcon(m_frames.value(m_frame));
        });
    });
    m_clockRefresh.start();

    // The design size, unless the desktop's fonts need more room than that to show every caption
    // and every column of the pages whole.
    const QSize size = QSize(DesignWidth, DesignHeight).expandedTo(layout()->minimumSize());
    resize(size);
    setMinimumSize(size);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    RefreshCaption(start.shortCaption, start.databaseFullName);
    applyFormSettings(start.form);
    applyModuleSettings(start.modules);
    for (const ChannelRow &row : ui.channelRows)
        row.roomsKeptBack->setText(QString::number(start.roomsKeptBack.value(row.channelId)));
    UpdateModulesVisibility(start.activation);
    ui.edtStarting->setTime(QTime(0, 0));

    connectControls();
    connectEngine();
    connectScheduler();
    SetAutoUpdateState(actState->isChecked());
}

TfrmMain::~TfrmMain() {
    if (m_tray)
        m_tray->hide();
}

void TfrmMain::createActions() {
    const auto action = [this](const char *name, const QString &caption) {
        auto *created = new QAction(caption, this);
        created->setObjectName(QString::fromLatin1(name));
        return created;
    };
    actUpdate = action("actUpdate", QStringLiteral("Mettre à jour"));
    actConfigure = action("actConfigure", QStringLiteral("Configurer"));
    actExit = action("actExit", QStringLiteral("Sortie"));
    actState = action("actState", QStringLiteral("Actif"));
    actState->setCheckable(true);
    actSimulate = action("actSimulate", QStringLiteral("Simuler"));
    actStop = action("actStop", QStringLiteral("Stop !"));
    QFont bold = actConfigure->font();
    bold.setBold(true);
    actConfigure->setFont(bold);

    connect(actUpdate, &QAction::triggered, this,
            [this] { guarded([this] { ExecuteUpdate(false, false); }); });
    connect(actSimulate, &QAction::triggered, this,
            [this] { guarded([this] { ExecuteUpdate(false, true); }); });
    connect(actConfigure, &QAction::triggered, this, [this] { guarded([this] { configure(); }); });
    connect(actExit, &QAction::triggered, this, [this] { guarded([this] { exitProgram(); }); });
    // The action's own check mark is the switch; the handler follows it.
    connect(actState, &QAction::triggered, this,
            [this](bool checked) { guarded([this, checked] { SetAutoUpdateState(checked); }); });
    // The exchange in progress ends now rather than at its timeout; the run then ends as a
    // stopped run. The next run asked for resumes the transfers.
    connect(actStop, &QAction::triggered, this, [this] {
        guarded([this] {
            m_engine.requestStop();
            m_engine.abortTransfers();
        });
    });

    popupMenu = new QMenu(this);
    popupMenu->setObjectName(QStringLiteral("popupMenu"));
    popupMenu->addActions({actConfigure, actState, actSimulate, actUpdate, actStop, actExit});
    popupMenu->setDefaultAction(actConfigure);
    updateActions();
}

void TfrmMain::connectControls() {
    connect(&m_animation, &QTimer::timeout, this, [this] {
        if (m_frames.isEmpty())
            return;
        m_frame = (m_frame + 1) % m_frames.size();
        m_tray->setIcon(m_frames.at(m_frame));
    });
    connect(&m_logRefresh, &QTimer::timeout, m_logModel, &LogViewModel::refresh);

    connect(ui.cbxState, &QCheckBox::clicked, this, [this](bool checked) {
        guarded([this, checked] {
            if (checked != actState->isChecked())
                actState->trigger();
            else
                ui.cbxState->setChecked(actState->isChecked());
        });
    });
    connect(ui.cbxNotBefore, &QCheckBox::toggled, ui.edtNotBefore, &QWidget::setEnabled);
    connect(ui.cmbFrequency, &QComboBox::activated, this,
            [this] { guarded([this] { UpdateFrequencyControls(true); }); });
    connect(ui.btnAdd, &QPushButton::clicked, this, [this] { guarded([this] { addStartingTime(); }); });
    connect(ui.btnClear, &QPushButton::clicked, this, [this] { guarded([this] { clearStartingTimes(); }); });
    for (const ChannelRow &channelRow : ui.channelRows) {
        const ChannelRow *row = &channelRow;
        connect(row->dayCount, &QSpinBox::valueChanged, this,
                [this, row] { guarded([this, row] { enforceOptimised(*row); }); });
        connect(row->optimised, &QCheckBox::toggled, this,
                [this, row] { guarded([this, row] { enforceOptimised(*row); }); });
    }
    connect(ui.btnMinimize, &QPushButton::clicked, this, [this] { guarded([this] { MinimizeToTray(); }); });
    connect(ui.btnSetup, &QPushButton::clicked, this, [this] {
        guarded([this] {
            if (!runSetupAssistant(DataFolder(), this))
                return;
            // The assistant rewrote the settings file: the window takes its schedule and channel
            // rows from it, so that its save at exit keeps them instead of writing the old ones
            // back.
            Engine *engine = &m_engine;
            auto settings = std::make_shared<Engine::WindowSettings>();
            m_thread.call(
                this, [engine, settings] { *settings = engine->readSettings(); },
                [this, settings](const EngineThread::Failure &failure) {
                    guarded([&] {
                        if (failure)
                            std::rethrow_exception(failure);
                        applyFormSettings(settings->form);
                        applyModuleSettings(settings->modules);
                        SetAutoUpdateState(actState->isChecked());
                        QMessageBox::information(
                            this, QStringLiteral("Velmora Tarvix"),
                            QStringLiteral("La connexion est configurée. Redémarrez le programme "
                                           "(Sortie, puis ouverture depuis le menu) pour l'utiliser."));
                    });
                });
        });
    });
}

void TfrmMain::connectEngine() {
    // The engine lives on its own thread: these connections are queued.
    connect(&m_engine, &Engine::logLine, this, [this](const QDateTime &, const QString &, LogKind) {
        if (!m_logRefresh.isActive())
            m_logRefresh.start();
    });
    // An answer's alerts are in the table once it is stored: the page reads them, and the tray
    // hears of the new rows from it, as one batch.
    connect(&m_engine, &Engine::overbookingAlertsRaised, this, [this](const QString &, int, const QString &) {
        guarded([this] { m_statusPage->readAlerts(); });
    });
    connect(&m_engine, &Engine::channelActivationChanged, this, [this](const ChannelActivation &activation) {
        guarded([this, &activation] { UpdateModulesVisibility(activation); });
    });
    connect(&m_engine, &Engine::captionChanged, this,
            [this](const QString &shortCaption, const QString &databaseFullName) {
                guarded([&] { RefreshCaption(shortCaption, databaseFullName); });
            });
    // The engine has already written the error to the log.
    connect(&m_engine, &Engine::errorOccurred, this,
            [this](const QString &message) { handleError(message, false); });
}

void TfrmMain::guarded(const std::function<void()> &work) {
    try {
        work();
    } catch (const std::exception &e) {
        handleError(errorMessage(e));
    } catch (...) {
        handleError(QStringLiteral("Erreur inconnue"));
    }
}

void TfrmMain::handleError(const QString &message, bool writeToLog) {
    try {
        if (writeToLog)
            m_engine.postLog(QStringLiteral("Erreur : ") + message, LogKind::Error);
        // The box opens and the loop goes on at once.
        frontEnd().showError(message);
    } catch (...) {
        qWarning("%s", qUtf8Printable(message));
    }
}

void TfrmMain::configure() {
    showPage(ui.tabParameter);
}

void TfrmMain::showPage(QWidget *page) {
    showNormal();
    ui.pgcMain->setCurrentWidget(page);
    raise();
    activateWindow();
}

void TfrmMain::openHome() {
    showPage(m_statusPage);
}

void TfrmMain::bringForward() {
    guarded([this] { openHome(); });
}

void TfrmMain::exitProgram() {
    if (m_phase != Phase::Open)
        return; // already on the way out
    // During a run the question says what the answer costs: the run is cut where it stands.
    const QString question = (isRunInProgress() ? QStringLiteral("Une mise à jour est en cours : elle sera "
                                                                 "interrompue. ")
                                                : QString()) +
                             QStringLiteral("Etes-vous sûr de vouloir arrêter le programme de mise à jour ") +
                             m_trayHint + QStringLiteral(" ?");
    // The box opens and the loop goes on; the answer comes back here.
    frontEnd().askQuestion(question, [window = QPointer<TfrmMain>(this)](bool yes) {
        if (yes && window)
            window->guarded([&window] { window->closeWithoutQuestion(); });
    });
}

void TfrmMain::closeWithoutQuestion(OnSaveFailure onFailure) {
    if (onFailure == OnSaveFailure::CloseAnyway)
        m_onSaveFailure = onFailure; // a stop during the user's close still ends the program
    if (m_phase != Phase::Open)
        return; // already on the way out
    m_onSaveFailure = onFailure;
    // A run in progress would hold the save up until its end: its exchange in progress ends
    // now and the run stops at its next step.
    m_engine.requestStop();
    m_engine.abortTransfers();
    m_phase = Phase::Saving;
    m_scheduler->stop();
    FormCloseQuery(
        [this](const QString &failure) { guarded([this, &failure] { closeQueryAnswered(failure); }); });
}

void TfrmMain::closeQueryAnswered(const QString &failure) {
    if (!failure.isEmpty() && m_onSaveFailure == OnSaveFailure::StayOpen) {
        m_phase = Phase::Open;
        m_scheduler->resume();
        handleError(failure);
        return;
    }
    if (!failure.isEmpty())
        std::fprintf(stderr, "%s\n", failure.toUtf8().constData());
    FormClose();
    m_phase = Phase::Closed;
    setAnimation(false);
    m_tray->hide();
    hide();
    emit closed();
}

void TfrmMain::FormCloseQuery(std::function<void(const QString &failure)> saved) {
    Engine *engine = &m_engine;
    m_thread.call(
        this,
        [engine, form = formSettings(), modules = moduleSettings()] { engine->saveSettings(form, modules); },
        [saved = std::move(saved)](const EngineThread::Failure &failure) {
            QString message;
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception &e) {
                    message = errorMessage(e);
                } catch (...) {
                    message = QStringLiteral("Erreur inconnue");
                }
            }
            saved(message);
        });
}

void TfrmMain::FormClose() {
    m_engine.requestStop();
}

} // namespace velmora
