#include "app/window/StatusPage.h"

#include "app/Engine.h"
#include "common/ChannelTable.h"
#include "common/Clock.h"
#include "common/Error.h"
#include "log/RunHistory.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {

const QString DateTimeFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");
const QString NoValue = QStringLiteral("—");
const QString IdleText = QStringLiteral("Aucune mise à jour en cours.");
const QString RunningText = QStringLiteral("Mise à jour en cours…");

template <typename W> W *named(W *widget, const char *name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString timeText(const std::optional<QDateTime> &when) {
    return when && when->isValid() ? when->toString(DateTimeFormat) : NoValue;
}

QString stateText(HealthState state) {
    switch (state) {
    case HealthState::Ok:
        return QStringLiteral("Correct");
    case HealthState::Warning:
        return QStringLiteral("Avertissement");
    case HealthState::Critical:
        return QStringLiteral("Critique");
    case HealthState::Unknown:
        break;
    }
    return QStringLiteral("Inconnu");
}

QColor stateColour(HealthState state) {
    switch (state) {
    case HealthState::Ok:
        return StatusPage::OkColour;
    case HealthState::Warning:
        return StatusPage::WarningColour;
    case HealthState::Critical:
        return StatusPage::CriticalColour;
    case HealthState::Unknown:
        break;
    }
    return StatusPage::UnknownColour;
}

QTableWidget *table(const char *name, const QStringList &headings, QWidget *parent) {
    auto *grid = named(new QTableWidget(0, int(headings.size()), parent), name);
    grid->setHorizontalHeaderLabels(headings);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->horizontalHeader()->setHighlightSections(false);
    return grid;
}

QTableWidgetItem *cell(const QString &text, const QString &toolTip = {}) {
    auto *item = new QTableWidgetItem(text);
    if (!toolTip.isEmpty())
        item->setToolTip(toolTip);
    return item;
}

// The day of the month only, so that the 30 nights fit the window's width; the tooltip and the
// caption give the rest, and weekends stand out in bold.
QTableWidgetItem *nightHeading(const QDate &night) {
    static const char *const days[] = {"lundi",    "mardi",  "mercredi", "jeudi",
                                       "vendredi", "samedi", "dimanche"};
    auto *item = new QTableWidgetItem(night.toString(QStringLiteral("dd")));
    item->setToolTip(QStringLiteral("Nuit du %1 %2")
                         .arg(QString::fromLatin1(days[night.dayOfWeek() - 1]),
                              night.toString(QStringLiteral("dd/MM/yyyy"))));
    if (night.dayOfWeek() >= Qt::Saturday) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
    }
    return item;
}

QString heldBackText(const QList<HeldBackBooking> &bookings) {
    QStringList lines{QStringLiteral("Réservations en attente déduites :")};
    for (const HeldBackBooking &booking : bookings)
        lines << QStringLiteral("%1 (%2), %3 chambre(s)")
                     .arg(booking.reference, booking.distributor)
                     .arg(booking.rooms);
    return lines.join(QLatin1Char('\n'));
}

// A button that is the tray menu's action under another caption.
QPushButton *commandButton(const char *name, const QString &caption, QAction *action, QWidget *parent) {
    auto *button = named(new QPushButton(caption, parent), name);
    button->setEnabled(action->isEnabled());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button,
                     [button, action] { button->setEnabled(action->isEnabled()); });
    return button;
}

} // namespace

const QColor StatusPage::OkColour(0xc8, 0xe6, 0xc9);
const QColor StatusPage::WarningColour(0xff, 0xcc, 0x80);
const QColor StatusPage::CriticalColour(0xef, 0x9a, 0x9a);
const QColor StatusPage::UnknownColour(0xe0, 0xe0, 0xe0);
const QString StatusPage::NoUploadText =
    QStringLiteral("Aucune disponibilité envoyée depuis le lancement du programme.");

StatusPage::StatusPage(const QString &logFile, QAction *update, QAction *simulate, QAction *stop,
                       QWidget *parent)
    : QWidget(parent)
    , m_logFile(logFile) {
    setObjectName(QStringLiteral("tabStatus"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    m_failure = named(new QLabel(this), "labFailure");
    m_failure->setWordWrap(true);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_failure->setStyleSheet(QStringLiteral("QLabel { background: %1; color: #7f0000; padding: 3px; }")
                                 .arg(CriticalColour.name()));
    m_failure->hide();
    layout->addWidget(m_failure);

    auto *commands = new QHBoxLayout;
    m_progress = named(new QLabel(IdleText, this), "labProgress");
    m_progress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_progress->setMinimumWidth(0);
    m_progress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_updateNow = commandButton("btnUpdateNow", QStringLiteral("Mettre à jour maintenant"), update, this);
    m_simulate = commandButton("btnSimulate", QStringLiteral("Simulation"), simulate, this);
    m_stop = commandButton("btnStop", QStringLiteral("Stop !"), stop, this);
    commands->addWidget(m_progress, 1);
    commands->addWidget(m_updateNow);
    commands->addWidget(m_simulate);
    commands->addWidget(m_stop);
    layout->addLayout(commands);

    m_history = named(new QLabel(this), "labHistory");
    m_history->setWordWrap(true);
    m_history->hide();
    layout->addWidget(m_history);

    m_channels = table("grdChannels",
                       {QStringLiteral("Canal"), QStringLiteral("État"), QStringLiteral("Dernier envoi"),
                        QStringLiteral("Dernière récupération"), QStringLiteral("Dernière erreur"),
                        QStringLiteral("Réservations du jour"), QStringLiteral("Alertes du jour")},
                       this);
    m_channels->horizontalHeader()->setStretchLastSection(false);
    m_channels->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_channels->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    // Room for every channel of the table, no more: the details below get the rest.
    m_channels->setFixedHeight(m_channels->horizontalHeader()->sizeHint().height() +
                               int(channelTable().size()) *
                                   m_channels->verticalHeader()->defaultSectionSize() +
                               2 * m_channels->frameWidth() + 2);
    layout->addWidget(m_channels);

    m_details = named(new QTabWidget(this), "pgcStatus");
    auto *gridTab = named(new QWidget, "tabAvailability");
    buildGridTab(gridTab);
    m_details->addTab(gridTab, QStringLiteral("Disponibilités envoyées"));
    m_runs = table("grdRuns",
                   {QStringLiteral("Début"), QStringLiteral("Fin"), QStringLiteral("Type"),
                    QStringLiteral("Canal"), QStringLiteral("Disponibilités"),
                    QStringLiteral("Créées/modifiées/annulées"), QStringLiteral("Alertes"),
                    QStringLiteral("Erreur")},
                   nullptr);
    m_runs->horizontalHeader()->setStretchLastSection(true);
    m_details->addTab(m_runs, QStringLiteral("Dernières mises à jour"));
    layout->addWidget(m_details, 1);

    refresh();
}

StatusPage::~StatusPage() = default;

void StatusPage::buildGridTab(QWidget *tab) {
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    auto *top = new QHBoxLayout;
    m_gridChannel = named(new QComboBox(tab), "cmbGridChannel");
    m_gridChannel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_gridChannel->hide();
    m_gridCaption = named(new QLabel(NoUploadText, tab), "labGrid");
    m_gridCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(m_gridChannel);
    top->addWidget(m_gridCaption, 1);
    layout->addLayout(top);
    m_grid = named(new QTableWidget(0, GridNights, tab), "grdAvailability");
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setMinimumSectionSize(0);
    m_grid->horizontalHeader()->setDefaultSectionSize(
        m_grid->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 10);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->hide();
    layout->addWidget(m_grid, 1);
    layout->addStretch(0);
    connect(m_gridChannel, &QComboBox::currentIndexChanged, this, [this] { showChosenGrid(); });
}

void StatusPage::follow(const Engine &engine) {
    // The engine lives on its own thread: these connections are queued, in the order emitted.
    connect(&engine, &Engine::runStarted, this, &StatusPage::runStarted);
    connect(&engine, &Engine::logLine, this,
            [this](const QDateTime &, const QString &text) { logLine(text); });
    connect(&engine, &Engine::availabilitySent, this, &StatusPage::showAvailability);
    connect(&engine, &Engine::runFinished, this, [this](const UpdateRunResult &result) {
        // A look that found nothing to do, or deferred to another run, wrote no history.
        runFinished(result.outcome != RunOutcome::Idle && result.outcome != RunOutcome::Deferred);
    });
}

void StatusPage::refresh() {
    try {
        if (!m_reader)
            m_reader = std::make_unique<RunHistoryReader>(m_logFile);
        const SyncHealth health = evaluateSyncHealth(*m_reader, currentDateTime());
        const QList<RunRecord> runs = m_reader->lastRuns(RunCount);
        showHistoryProblem({});
        showHealth(health);
        showRuns(runs);
        m_health = health;
    } catch (const std::exception &e) {
        // The next refresh opens it again.
        m_reader.reset();
        m_health.reset();
        showHistoryProblem(errorMessage(e));
    } catch (...) {
        m_reader.reset();
        m_health.reset();
        showHistoryProblem(QStringLiteral("Erreur inconnue"));
    }
}

void StatusPage::showHistoryProblem(const QString &message) {
    m_history->setText(message.isEmpty() ? QString()
                                         : QStringLiteral("Historique indisponible : ") + message);
    m_history->setVisible(!message.isEmpty());
}

void StatusPage::showHealth(const SyncHealth &health) {
    m_channels->setRowCount(0);
    m_channels->setRowCount(int(health.channels.size()));
    for (int row = 0; row < health.channels.size(); ++row) {
        const ChannelHealth &channel = health.channels.at(row);
        const QString error = channel.lastErrorAt ? timeText(channel.lastErrorAt) + QStringLiteral(" : ") +
                                                        channel.lastErrorText
                                                  : NoValue;
        const QList<QTableWidgetItem *> items{
            cell(channel.name.isEmpty() ? channelNameOrId(channel.channel) : channel.name),
            cell(stateText(channel.state)),
            cell(timeText(channel.lastUpload)),
            cell(timeText(channel.lastBookings)),
            cell(error, channel.lastErrorAt ? error : QString()),
            cell(QString::number(channel.bookingsToday)),
            cell(QString::number(channel.overbookingsToday)),
        };
        for (int column = 0; column < items.size(); ++column) {
            items.at(column)->setBackground(stateColour(channel.state));
            m_channels->setItem(row, column, items.at(column));
        }
    }
    // A history without a channel to show says why.
    if (health.channels.isEmpty() && m_history->isHidden() && !health.problem.isEmpty()) {
        m_history->setText(health.problem);
        m_history->show();
    }
}

void StatusPage::showRuns(const QList<RunRecord> &runs) {
    m_runs->setRowCount(0);
    m_runs->setRowCount(int(runs.size()));
    for (int row = 0; row < runs.size(); ++row) {
        const RunRecord &run = runs.at(row);
        const QList<QTableWidgetItem *> items{
            cell(run.start.toString(DateTimeFormat)),
            cell(run.end.toString(DateTimeFormat)),
            cell(runOriginLabel(run.origin)),
            cell(channelNameOrId(run.channel)),
            cell(run.uploaded ? QString::number(run.availabilitiesSent) : QString()),
            cell(run.downloaded ? QStringLiteral("%1 / %2 / %3")
                                      .arg(run.counts.created)
                                      .arg(run.counts.modified)
                                      .arg(run.counts.cancelled)
                                : QString()),
            cell(run.downloaded ? QString::number(run.counts.overbookingAlerts) : QString()),
            cell(run.errorText, run.errorText),
        };
        for (int column = 0; column < items.size(); ++column) {
            if (!run.succeeded())
                items.at(column)->setBackground(CriticalColour);
            m_runs->setItem(row, column, items.at(column));
        }
    }
    m_runs->resizeColumnsToContents();
}

void StatusPage::showAvailability(const SentAvailability &sent) {
    const QPair<QString, bool> key(sent.channel, sent.simulation);
    const bool known = m_sent.contains(key);
    m_sent.insert(key, sent);
    if (!known) {
        // The entries in the channel table's order, each upload before its simulation.
        const QString chosen = m_gridChannel->currentData().toString();
        const bool chosenSimulation = m_gridChannel->currentData(Qt::UserRole + 1).toBool();
        const QSignalBlocker blocker(m_gridChannel);
        m_gridChannel->clear();
        for (const ChannelDefinition &channel : channelTable())
            for (const bool simulation : {false, true}) {
                if (!m_sent.contains({channel.id, simulation}))
                    continue;
                m_gridChannel->addItem(simulation ? channel.displayName + QStringLiteral(" (simulation)")
                                                  : channel.displayName,
                                       channel.id);
                m_gridChannel->setItemData(m_gridChannel->count() - 1, simulation, Qt::UserRole + 1);
                if (chosen.isEmpty() ? m_gridChannel->count() == 1
                                     : channel.id == chosen && simulation == chosenSimulation)
                    m_gridChannel->setCurrentIndex(m_gridChannel->count() - 1);
            }
        m_gridChannel->show();
    }
    showChosenGrid();
}

void StatusPage::showChosenGrid() {
    const QPair<QString, bool> key(m_gridChannel->currentData().toString(),
                                   m_gridChannel->currentData(Qt::UserRole + 1).toBool());
    if (!m_sent.contains(key)) {
        m_gridCaption->setText(NoUploadText);
        m_grid->hide();
        return;
    }
    const SentAvailability &sent = m_sent[key];
    const QString when = sent.at.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss"));
    const QDate today = currentDate();
    m_gridCaption->setText(
        sent.simulation
            ? QStringLiteral("Simulation du %1, colonne de type %2 : rien n'a été envoyé.")
                  .arg(when)
                  .arg(sent.roomTypeIndex)
            : QStringLiteral("Envoyé le %1, colonne de type %2, après déduction des réservations en attente.")
                  .arg(when)
                  .arg(sent.roomTypeIndex));

    QStringList types;
    QHash<QPair<QString, QDate>, int> counts;
    for (const AvailabilityRow &row : sent.rows) {
        if (!types.contains(row.type))
            types << row.type;
        counts.insert({row.type, row.date}, row.count);
    }
    QHash<QPair<QString, QDate>, QList<HeldBackBooking>> held;
    for (const HeldBackCell &heldCell : sent.heldBack)
        held.insert({heldCell.type, heldCell.date}, heldCell.bookings);

    m_grid->clear();
    m_grid->setRowCount(int(types.size()));
    m_grid->setVerticalHeaderLabels(types);
    for (int night = 0; night < GridNights; ++night)
        m_grid->setHorizontalHeaderItem(night, nightHeading(today.addDays(night)));
    for (int row = 0; row < types.size(); ++row)
        for (int night = 0; night < GridNights; ++night) {
            const QPair<QString, QDate> at(types.at(row), today.addDays(night));
            const auto count = counts.constFind(at);
            if (count == counts.constEnd())
                continue; // beyond the channel's window
            auto *item = cell(QString::number(count.value()));
            item->setTextAlignment(Qt::AlignCenter);
            if (count.value() == 0)
                item->setBackground(CriticalColour);
            else if (count.value() == 1)
                item->setBackground(WarningColour);
            const auto bookings = held.constFind(at);
            if (bookings != held.constEnd())
                item->setToolTip(heldBackText(bookings.value()));
            m_grid->setItem(row, night, item);
        }
    m_grid->show();
}

void StatusPage::showFailure(const QString &banner) {
    m_failure->setText(banner);
    m_failure->setToolTip(banner);
    m_failure->setVisible(!banner.isEmpty());
}

void StatusPage::runStarted() {
    m_running = true;
}

void StatusPage::logLine(const QString &text) {
    // A look that finds nothing to do writes nothing: the page stays still.
    if (m_running)
        m_progress->setText(RunningText + QStringLiteral(" ") + text);
}

void StatusPage::runFinished(bool historyChanged) {
    m_running = false;
    m_progress->setText(IdleText);
    if (historyChanged)
        refresh();
}

} // namespace velmora
