/*
 * Drives the main window TfrmMain against a real Engine on its own EngineThread and checks what
 * the window shows and does: captions and bounds, the scheduler, runs that stop, fail or only
 * simulate, closing, saved settings and the status page. A global gtest environment creates the
 * QApplication before any test runs. WindowTest points the program at a data folder through
 * VELMORA_DATA_DIR; open() runs the start-up sequence and the engine's start-up on the engine
 * thread before it builds the window, and close() ends window, engine and thread in that order.
 * Controls are found by object name, ScriptedFrontEnd answers questions and records errors, and
 * setNow installs a mutex-guarded clock that both threads read. Free tests cover the Qt
 * translation, WindowFrontEnd's message boxes and a whole runWindow start against a server that
 * never answers.
 */
#include "ShellTestSetup.h"

#include "app/Engine.h"
#include "app/EngineThread.h"
#include "app/LaunchOptions.h"
#include "app/StartupSequence.h"
#include "app/window/JournalView.h"
#include "app/window/LogViewModel.h"
#include "app/window/QtTranslation.h"
#include "app/window/StatusPage.h"
#include "app/window/TfrmMain.h"
#include "app/window/TrayIconFrames.h"
#include "app/window/TrayStatus.h"
#include "app/window/WindowFrontEnd.h"
#include "app/window/WindowRunner.h"
#include "channels/TdtmMain.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/FrontEnd.h"
#include "common/HttpClient.h"
#include "common/IniFile.h"
#include "common/SingleInstance.h"
#include "log/OverbookingAlerts.h"
#include "support/TestProgram.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimeEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <tuple>

using namespace velmora;
using sim::ChannelSimulator;
using velmora::test::createHotelDataFolder;
using velmora::test::hotelDatabasePath;
using velmora::test::ShellSetup;

namespace {

// Widgets need a QApplication, and the other tests of this binary create a QCoreApplication on
// first use when none exists: this one is made before any test runs. Off screen unless the
// caller chose a platform.
class WidgetApplication : public ::testing::Environment {
public:
    // Does nothing when an application already exists; the widget fixtures then see that it is not
    // a QApplication and skip themselves.
    void SetUp() override {
        if (QCoreApplication::instance())
            return;
        // An explicit QT_QPA_PLATFORM from the caller wins, so the tests can be watched on a real
        // screen.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        // Without this, closing a test's window or a message box could make the application quit,
        // which would end an event loop such as the one runWindow runs.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    // Before the exit handlers: the application's clean-up uses Qt Sql's registry of
    // connections, a static that is gone by then.
    void TearDown() override { m_application.reset(); }

private:
    // QApplication keeps references to argc and argv for its whole life, so they are members that
    // outlive m_application rather than locals of SetUp.
    int m_argc = 1;
    // A writable array, because argv is char**: 20 characters plus the terminator fill the 21
    // bytes.
    char m_name[21] = "velmora-window-tests";
    char *m_argv[2] = {m_name, nullptr};
    // Owned here so that TearDown can destroy the application at a chosen moment instead of at
    // static destruction.
    std::unique_ptr<QApplication> m_application;
};
// Registration runs during static initialisation, before main hands control to gtest; gtest takes
// ownership of the environment, and the returned pointer is kept only to force that call.
[[maybe_unused]] const auto *const widgetApplication =
    ::testing::AddGlobalTestEnvironment(new WidgetApplication);

// Answers the window's questions as the test says and keeps what it was shown.
class ScriptedFrontEnd : public FrontEnd {
public:
    // Records the question under the lock, then replies synchronously with the scripted answer, so
    // the caller sees the reply before askQuestion returns. The reply runs outside the lock, so a
    // callback that reaches this front end again does not block on the non-recursive mutex.
    void askQuestion(const QString &text, Answer reply) override {
        {
            std::lock_guard guard(m_mutex);
            questions << text;
        }
        reply(answer);
    }
    // Guarded because errors can be reported from the engine thread while the test thread reads
    // the list.
    void showError(const QString &text) override {
        std::lock_guard guard(m_mutex);
        errors << text;
    }
    void setWaitCursor(bool) override {}

    // The reply given to every question; tests set it before the action that asks.
    bool answer = false;
    // Questions and errors accumulate over the whole test and are never cleared, so tests compare
    // the full lists, such as exactly two refusals.
    QStringList questions;
    QStringList errors;

private:
    std::mutex m_mutex;
};

// A simulator reply whose body is the configuration activating each channel as flagged; the other
// response fields keep their defaults. For example, (false, true) activates AvailPro only.
sim::SimulatedResponse configurationAnswer(bool chamonixResaActive, bool availProActive) {
    sim::SimulatedResponse answer;
    answer.body = ShellSetup::configuration(chamonixResaActive, availProActive);
    return answer;
}

// Opens a named SQLite connection to the folder's hotel database, runs one statement and fails the
// test with the driver's error text if it is refused.
void sqlOnHotel(const QString &folder, const QString &sql) {
    const QString name = QStringLiteral("window-test-edit");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(hotelDatabasePath(folder));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(name);
}

// Reads a whole file as UTF-8 lines for comparison; an unreadable or missing file gives an empty
// list.
QStringList fileLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // Carriage returns are dropped and one trailing newline is chopped, so "a\r\nb\r\n" and "a\nb"
    // both give ["a", "b"] and no empty last line.
    text.remove(QLatin1Char('\r'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// A child of the window by its component name; a missing one fails the test.
template <typename T> T *named(const QObject &parent, const QString &name) {
    T *found = parent.findChild<T *>(name);
    if (!found)
        ADD_FAILURE() << "no child named " << name.toStdString();
    return found;
}

// Builds a row's control names from the channel's name: "AvailPro" gives cbxAvailPro,
// edtAvailProNbJour, cbxAvailProTypeChambre, cbxAvailProOptimise and labAvailProRoomsKeptBack. The
// id is the engine's channel identifier, which rowOf matches on.
ChannelRow channelRow(const QObject &window, const QString &id, const QString &channel) {
    ChannelRow row;
    row.channelId = id;
    row.channel = named<QCheckBox>(window, QStringLiteral("cbx") + channel);
    row.dayCount = named<QSpinBox>(window, QStringLiteral("edt%1NbJour").arg(channel));
    row.roomType = named<QComboBox>(window, QStringLiteral("cbx%1TypeChambre").arg(channel));
    row.optimised = named<QCheckBox>(window, QStringLiteral("cbx%1Optimise").arg(channel));
    row.roomsKeptBack = named<QLabel>(window, QStringLiteral("lab%1RoomsKeptBack").arg(channel));
    return row;
}

// Linear search by channel identifier; an unknown channel throws, which gtest reports as a failed
// test. The reference points into ui.channelRows, so when ui is the temporary from ui() it is
// valid only until the end of that statement.
const ChannelRow &rowOf(const TfrmMainControls &ui, const QString &channel) {
    for (const ChannelRow &row : ui.channelRows)
        if (row.channelId == channel)
            return row;
    throw std::runtime_error("no row for the channel");
}

// The window's controls as a test sees them: found by their names, as any tool would.
TfrmMainControls controlsOf(const TfrmMain &window) {
    // Each field holds the pointer named returned, null where the child is missing.
    TfrmMainControls ui;
    ui.pgcMain = named<QTabWidget>(window, QStringLiteral("pgcMain"));
    ui.tabParameter = named<QWidget>(window, QStringLiteral("tabParameter"));
    ui.tabLog = named<QWidget>(window, QStringLiteral("tabLog"));
    ui.gbxState = named<QGroupBox>(window, QStringLiteral("gbxState"));
    ui.cbxState = named<QCheckBox>(window, QStringLiteral("cbxState"));
    ui.gbxFrequency = named<QGroupBox>(window, QStringLiteral("gbxFrequency"));
    ui.cmbFrequency = named<QComboBox>(window, QStringLiteral("cmbFrequency"));
    ui.labValue = named<QLabel>(window, QStringLiteral("labValue"));
    ui.edtValue = named<QSpinBox>(window, QStringLiteral("edtValue"));
    ui.edtStarting = named<QTimeEdit>(window, QStringLiteral("edtStarting"));
    ui.btnAdd = named<QPushButton>(window, QStringLiteral("btnAdd"));
    ui.btnClear = named<QPushButton>(window, QStringLiteral("btnClear"));
    ui.edtStartingTimes = named<QListWidget>(window, QStringLiteral("edtStartingTimes"));
    ui.cbxNotBefore = named<QCheckBox>(window, QStringLiteral("cbxNotBefore"));
    ui.edtNotBefore = named<QDateEdit>(window, QStringLiteral("edtNotBefore"));
    ui.gbxDay = named<QGroupBox>(window, QStringLiteral("gbxDay"));
    // Index 0 is Sunday and 6 is Saturday, so ui.days[0] is the Sunday box.
    const char *const days[] = {"cbxSunday",   "cbxMonday", "cbxTuesday", "cbxWednesday",
                                "cbxThursday", "cbxFriday", "cbxSaturday"};
    for (int day = 0; day < 7; ++day)
        ui.days[day] = named<QCheckBox>(window, QString::fromLatin1(days[day]));
    ui.gbxModules = named<QGroupBox>(window, QStringLiteral("gbxModules"));
    // AvailPro's row comes first and Chamonix-Resa's second; rowOf does not depend on this order.
    ui.channelRows = {channelRow(window, AvailProId, QStringLiteral("AvailPro")),
                      channelRow(window, ChamonixResaId, QStringLiteral("ChamonixResa"))};
    ui.edtPurgeSejourInternet = named<QSpinBox>(window, QStringLiteral("edtPurgeSejourInternet"));
    ui.dbgLog = named<JournalView>(window, QStringLiteral("dbgLog"));
    ui.panBottom = named<QWidget>(window, QStringLiteral("panBottom"));
    ui.btnMinimize = named<QPushButton>(window, QStringLiteral("btnMinimize"));
    return ui;
}

// The window over a real engine on its own thread, as the program runs it, on a data folder
// holding a hotel database. `open` may be called again after `close` to restart the program on
// the same folder.
class WindowTest : public ::testing::Test {
protected:
    // The widget tests need a QApplication; if an earlier test created a plain QCoreApplication
    // the whole fixture skips. The scripted front end is installed before open() so anything the
    // start-up asks or reports reaches it.
    void SetUp() override {
        if (!QApplication::instance() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
            GTEST_SKIP() << "another test of this binary created a non-widget application first";
        setFrontEnd(&front);
    }
    void TearDown() override {
        // Goes first because the clock installed by setNow captures this fixture.
        setClockForTesting({});
        close();
        // The front end is removed only after close(), so whatever the engine reports while it
        // finishes still reaches ScriptedFrontEnd.
        setFrontEnd(nullptr);
        qunsetenv("VELMORA_DATA_DIR");
        // Forgets the resolved data folder so the next test resolves its own.
        resetDataFolderForTesting();
    }

    // Must run before open(): the variable points the program at the folder, and the reset stops a
    // folder resolved by an earlier test from being reused.
    void useFolder(const QString &dataFolder) {
        folder = dataFolder;
        qputenv("VELMORA_DATA_DIR", folder.toUtf8());
        resetDataFolderForTesting();
    }
    QString settingsFile() const { return folder + QStringLiteral("/VelmoraTarvix.ini"); }
    // Truncates and rewrites the whole settings file; tests call it before open(), which reads it.
    void writeSettings(const QByteArray &text) const {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The inserted IdentifiantDb parameter names the database; the tests expect it in the caption,
    // the tray hint and the settings section name such as FormModules_H12.
    void setDatabaseId(const QString &id) const {
        sqlOnHotel(folder, QStringLiteral("insert into t_Parametre (txtNomParametre, txtValeurParametre) "
                                          "values ('IdentifiantDb', '%1')")
                               .arg(id));
    }

    // Each submit(...).get() blocks the test thread until the engine thread has finished that
    // step: the start-up sequence, then the engine's start-up, whose result and log file name the
    // window needs. Capturing logFile by reference is sound only because get() waits.
    void open() {
        thread = std::make_unique<EngineThread>();
        thread->submit([] { StartupSequence::run(); }).get();
        engine = Engine::create(*thread);
        QString logFile;
        thread
            ->submit([&] {
                start = engine->startUp();
                logFile = engine->channelModule()->log().fileName();
            })
            .get();
        // A start without an open log is fatal for the test; the window is then never built.
        ASSERT_TRUE(start.logOpen);
        window = std::make_unique<TfrmMain>(*thread, *engine, start, logFile);
    }
    // The window goes first so nothing it sends reaches a dying engine; the engine then waits for
    // its reports and is destroyed on its own thread, and the thread goes last. Nulling engine
    // makes a second call, as TearDown makes after a test that closed, a no-op.
    void close() {
        window.reset();
        if (engine) {
            thread->submit([this] { engine->waitForReports(20000); }).get();
            Engine::destroy(*thread, engine);
            engine = nullptr;
        }
        thread.reset();
    }
    // Looks every control up again; cheap, and it stays correct after a restart has built a new
    // window.
    TfrmMainControls ui() const { return controlsOf(*window); }
    QAction *action(const char *name) const { return named<QAction>(*window, QString::fromLatin1(name)); }
    QTimer *timer() const { return named<QTimer>(*window, QStringLiteral("timMain")); }
    QMenu *popupMenu() const { return named<QMenu>(*window, QStringLiteral("popupMenu")); }
    // The close goes through the engine's queue: `closed` comes once the settings are saved.
    bool waitForClosed(const QSignalSpy &closed) {
        return QTest::qWaitFor([&closed] { return !closed.isEmpty(); }, 30000);
    }

    // Lets the engine's queued signals reach the window.
    void settle() { QTest::qWait(50); }
    // A run of the window whose exchanges, both channels' bookings side by side, have reached
    // servers that answer only after a minute; the uploads wait for them as long as they may.
    void startRunStuckInAnExchange(sim::ChannelSimulator &simulator) {
        ShellSetup setup(simulator);
        {
            // The scope saves and releases the settings file before open() reads it.
            IniFile ini(setup.settingsFile());
            ASSERT_TRUE(ini.load());
            ini.setValue(QStringLiteral("DataModule"), QStringLiteral("BookingsWaitSeconds"),
                         QStringLiteral("60"));
            ini.save();
        }
        sim::SimulatedResponse stuck;
        stuck.delayMs = 60000;
        simulator.setResponse(sim::ChannelSimulator::getBookingPath(ChamonixResaId), stuck);
        simulator.setResponse(sim::ChannelSimulator::getBookingPath(AvailProId), stuck);
        useFolder(setup.folder);
        open();
        // Waiting for one request on each booking path makes sure the run has reached both
        // exchanges before the caller stops or closes it.
        window->ExecuteUpdate(false, false);
        ASSERT_TRUE(
            simulator.waitForRequests(sim::ChannelSimulator::getBookingPath(ChamonixResaId), 1, 30000));
        ASSERT_TRUE(simulator.waitForRequests(sim::ChannelSimulator::getBookingPath(AvailProId), 1, 30000));
    }
    // The run ended as a stopped run, before any upload (both downloads go side by side).
    void expectStoppedBeforeAvailPro() {
        const QStringList lines = journal();
        EXPECT_TRUE(lines.contains(QStringLiteral("Mise à jour interrompue à la demande de l'utilisateur")))
            << lines.join('\n').toStdString();
        EXPECT_FALSE(lines.contains(QStringLiteral("Mise à jour du module AvailPro terminée avec succès")));
        EXPECT_FALSE(lines.contains(QStringLiteral("AVAILPRO : envoi des disponibilités en cours...")));
    }
    // Polls isRunInProgress for up to 30 s while serving events, which lets the engine's queued
    // end-of-run signal reach the window.
    bool waitForRunEnd() {
        return QTest::qWaitFor([this] { return !window->isRunInProgress(); }, 30000);
    }
    QStringList journal() const {
        // Reloads the log view model, then reads the text column from the last row to the first,
        // so the lines come out in reverse of the view's row order.
        window->logModel()->refresh();
        QStringList lines;
        for (int row = window->logModel()->rowCount() - 1; row >= 0; --row)
            lines << window->logModel()->index(row, LogViewModel::TextColumn).data().toString();
        return lines;
    }

    // A clock the test sets; the engine thread reads it too.
    void setNow(const QDateTime &now) {
        {
            std::lock_guard guard(clockMutex);
            clockNow = now;
        }
        setClockForTesting([this] {
            std::lock_guard guard(clockMutex);
            return clockNow;
        });
    }

    // Declared first so it is destroyed last, after the window and engine that may still use it.
    ScriptedFrontEnd front;
    std::mutex clockMutex;
    QDateTime clockNow;
    QString folder;
    // Runs the engine; the raw engine pointer is created by Engine::create and freed only by
    // Engine::destroy in close().
    std::unique_ptr<EngineThread> thread;
    Engine *engine = nullptr;
    EngineStart start;
    // Declared last, so it is destroyed first even if close() never ran.
    std::unique_ptr<TfrmMain> window;
};

// Checks the window's built-in texts, ranges, menu and flags, then its resize and close behaviour
// once shown.
TEST_F(WindowTest, ControlsCarryTheirCaptionsItemsAndBounds) {
    useFolder(createHotelDataFolder());
    open();
    const TfrmMainControls ui = controlsOf(*window);
    // The page a receptionist needs comes first.
    EXPECT_EQ(ui.pgcMain->tabText(0), QStringLiteral("État"));
    EXPECT_EQ(ui.pgcMain->tabText(1), QStringLiteral("Paramètres"));
    EXPECT_EQ(ui.pgcMain->tabText(2), QStringLiteral("Journal"));
    QStringList frequencies;
    for (int i = 0; i < ui.cmbFrequency->count(); ++i)
        frequencies << ui.cmbFrequency->itemText(i);
    EXPECT_EQ(frequencies, (QStringList{QStringLiteral("Toutes les quelques minutes"),
                                        QStringLiteral("Toutes les quelques heures"),
                                        QStringLiteral("Une fois par jour")}));
    EXPECT_EQ(ui.btnAdd->toolTip(), QStringLiteral("Ajouter une nouvelle heure"));
    EXPECT_EQ(ui.btnClear->toolTip(), QStringLiteral("Effacer toutes les heures non actives"));
    EXPECT_EQ(ui.btnMinimize->toolTip(), QStringLiteral("Minimiser l'application"));
    EXPECT_EQ(ui.edtStarting->displayFormat(), QStringLiteral("HH:mm"));
    for (const ChannelRow *row : {&rowOf(ui, AvailProId), &rowOf(ui, ChamonixResaId)}) {
        EXPECT_EQ(row->dayCount->minimum(), 1);
        EXPECT_EQ(row->dayCount->maximum(), 730);
        EXPECT_EQ(row->roomType->count(), 3);
        EXPECT_TRUE(row->optimised->text().isEmpty());
    }
    EXPECT_EQ(ui.edtPurgeSejourInternet->minimum(), 15);
    EXPECT_EQ(ui.edtPurgeSejourInternet->maximum(), 180);
    EXPECT_EQ(ui.dbgLog->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Date"));
    EXPECT_EQ(ui.dbgLog->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Texte"));

    QStringList menu;
    for (const QAction *action : popupMenu()->actions())
        menu << action->text();
    EXPECT_EQ(menu, (QStringList{QStringLiteral("Configurer"), QStringLiteral("Actif"),
                                 QStringLiteral("Simuler"), QStringLiteral("Mettre à jour"),
                                 QStringLiteral("Stop !"), QStringLiteral("Sortie")}));
    EXPECT_EQ(popupMenu()->defaultAction(), action("actConfigure"));
    EXPECT_TRUE(action("actConfigure")->font().bold());
    // No close button: the window is left through the menu's "Sortie".
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);

    // The resize rule, once the window is laid out on the journal page.
    // The design size, or more when the fonts need it.
    EXPECT_EQ(window->size(), window->minimumSize());
    EXPECT_GE(window->minimumWidth(), TfrmMain::DesignWidth);
    EXPECT_GE(window->minimumHeight(), TfrmMain::DesignHeight);
    ui.pgcMain->setCurrentWidget(ui.tabLog);
    window->show();
    window->resize(900, 400);
    settle();
    // The date column keeps at least 120 px and the text column takes the rest minus 30: in an 800
    // px view with a 150 px date column, the text column must be 620 px.
    EXPECT_GE(ui.dbgLog->columnWidth(0), 120);
    EXPECT_EQ(ui.dbgLog->columnWidth(1), ui.dbgLog->width() - ui.dbgLog->columnWidth(0) - 30);
    // The minimise button is centred: in a 900 px panel a 100 px button must sit at x = 400.
    EXPECT_EQ(ui.btnMinimize->x(), ui.panBottom->width() / 2 - ui.btnMinimize->width() / 2);
    // A close from the window manager goes to the tray (or the taskbar), never out.
    QSignalSpy closed(window.get(), &TfrmMain::closed);
    // A window-manager close is a close event; the test expects no closed signal and a hidden or
    // minimised window.
    window->close();
    settle();
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_TRUE(window->isHidden() || window->isMinimized());
}

// Starts with only the installation section, so no channel is known yet and the schedule fields
// are empty.
TEST_F(WindowTest, FirstStartShowsNoChannelUntilTheConfigurationActivatesOne) {
    ChannelSimulator simulator;
    useFolder(createHotelDataFolder());
    writeSettings(QStringLiteral("[Installation]\nCustomerId=C42\nOwner=Hotel\nServerURL=%1\n")
                      .arg(simulator.baseUrl())
                      .toUtf8());
    open();
    const TfrmMainControls ui = controlsOf(*window);
    for (const ChannelRow *row : {&rowOf(ui, AvailProId), &rowOf(ui, ChamonixResaId)}) {
        EXPECT_TRUE(row->channel->isHidden());
        EXPECT_TRUE(row->optimised->isHidden());
        EXPECT_FALSE(row->channel->isChecked());
    }
    EXPECT_EQ(rowOf(ui, AvailProId).roomType->currentText(), QStringLiteral("Type2"));
    EXPECT_EQ(rowOf(ui, ChamonixResaId).roomType->currentText(), QStringLiteral("Type1"));
    EXPECT_FALSE(window->IsAutoUpdateActive());
    EXPECT_FALSE(ui.cbxState->isChecked());
    EXPECT_FALSE(timer()->isActive());
    EXPECT_TRUE(ui.gbxFrequency->isEnabled() && ui.gbxDay->isEnabled() && ui.gbxModules->isEnabled());
    // No frequency is chosen yet: the combo's current index is -1.
    EXPECT_EQ(ui.cmbFrequency->currentIndex(), -1);
    EXPECT_FALSE(ui.edtNotBefore->isEnabled());
    EXPECT_EQ(window->formSettings().notBefore.time(), QTime(21, 41, 36));

    // Automatic updates on: the groups lock, the scheduler runs.
    ui.cbxState->click();
    EXPECT_TRUE(window->IsAutoUpdateActive());
    EXPECT_TRUE(timer()->isActive());
    EXPECT_FALSE(ui.gbxFrequency->isEnabled() || ui.gbxDay->isEnabled() || ui.gbxModules->isEnabled());

    // The configuration now activates AvailPro; a simulation refreshes it.
    simulator.setResponse(ChannelSimulator::configPath(), configurationAnswer(false, true));
    // Taken just before the run, so a lastActivation reset at the run's end cannot be earlier.
    const QDateTime before = QDateTime::currentDateTime();
    action("actSimulate")->trigger();
    // During the run: no second run, no schedule, locked groups, "Stop !" only.
    EXPECT_TRUE(window->isRunInProgress());
    EXPECT_TRUE(window->isAnimating());
    EXPECT_FALSE(action("actUpdate")->isEnabled() || action("actSimulate")->isEnabled() ||
                 action("actState")->isEnabled());
    EXPECT_TRUE(action("actStop")->isEnabled());
    EXPECT_FALSE(timer()->isActive());
    EXPECT_FALSE(ui.cbxState->isEnabled());
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_FALSE(window->isAnimating());
    EXPECT_TRUE(action("actUpdate")->isEnabled() && action("actSimulate")->isEnabled() &&
                action("actState")->isEnabled());
    EXPECT_FALSE(action("actStop")->isEnabled());
    EXPECT_FALSE(rowOf(ui, AvailProId).channel->isHidden());
    EXPECT_FALSE(rowOf(ui, AvailProId).roomType->isHidden());
    // Chamonix-Resa stays hidden: the new configuration activates only AvailPro.
    EXPECT_TRUE(rowOf(ui, ChamonixResaId).channel->isHidden());
    EXPECT_EQ(rowOf(ui, AvailProId).roomType->currentText(), QStringLiteral("Type2"));
    // Automatic updates as they were, the intervals counted from the run's end.
    EXPECT_TRUE(window->IsAutoUpdateActive());
    EXPECT_TRUE(timer()->isActive());
    EXPECT_GE(window->lastActivation(), before);
    EXPECT_TRUE(ui.cbxState->isEnabled() && ui.cbxState->isChecked());
    EXPECT_TRUE(front.errors.isEmpty()) << front.errors.join('\n').toStdString();

    const QStringList lines = journal();
    EXPECT_TRUE(lines.contains(QStringLiteral("Mises à jour automatiques activées")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Fin de la mise à jour")));
}

// ShellSetup's configuration starts with both channels active; the run's own configuration
// download deactivates Chamonix-Resa before any booking is fetched.
TEST_F(WindowTest, ChannelDeactivatedByTheConfigurationDuringARunIsUntickedAndHidden) {
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    useFolder(setup.folder);
    open();
    ASSERT_TRUE(rowOf(ui(), ChamonixResaId).channel->isChecked());
    ASSERT_FALSE(rowOf(ui(), ChamonixResaId).channel->isHidden());
    simulator.setResponse(ChannelSimulator::configPath(), configurationAnswer(false, true));
    // Only this run's requests are counted from here: none to Chamonix-Resa's booking path, one to
    // AvailPro's.
    simulator.clearRequests();
    action("actUpdate")->trigger();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_TRUE(rowOf(ui(), ChamonixResaId).channel->isHidden());
    EXPECT_FALSE(rowOf(ui(), ChamonixResaId).channel->isChecked());
    EXPECT_TRUE(rowOf(ui(), AvailProId).channel->isChecked());
    EXPECT_EQ(simulator.requests(ChannelSimulator::getBookingPath(ChamonixResaId)).size(), 0);
    EXPECT_EQ(simulator.requests(ChannelSimulator::getBookingPath(AvailProId)).size(), 1);
    EXPECT_FALSE(timer()->isActive()); // automatic updates were off
}

// The rooms kept back from a channel are an administrator's key of the channels' section: each
// row shows its own, and hides it with the row.
TEST_F(WindowTest, EachChannelRowShowsItsRoomsKeptBack) {
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    {
        IniFile ini(setup.settingsFile());
        ASSERT_TRUE(ini.load());
        // Sets AvailPro's kept-back count to 1 before the window opens; Chamonix-Resa has none set
        // and shows 0.
        ini.setValue(QStringLiteral("DataModule"), QStringLiteral("AvailPro_RoomsKeptBack"),
                     QStringLiteral("1"));
        ini.save();
    }
    simulator.setResponse(ChannelSimulator::configPath(), configurationAnswer(false, true));
    useFolder(setup.folder);
    open();
    EXPECT_EQ(rowOf(ui(), AvailProId).roomsKeptBack->text(), QStringLiteral("1"));
    EXPECT_EQ(rowOf(ui(), ChamonixResaId).roomsKeptBack->text(), QStringLiteral("0"));
    EXPECT_FALSE(rowOf(ui(), AvailProId).roomsKeptBack->isHidden());
    // The simulation's configuration hides Chamonix-Resa's row, and its kept-back label hides with
    // it.
    action("actSimulate")->trigger();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_TRUE(rowOf(ui(), ChamonixResaId).roomsKeptBack->isHidden());
    EXPECT_FALSE(rowOf(ui(), AvailProId).roomsKeptBack->isHidden());
}

// With a 15 minute interval switched on at 10:00, a run may start only once the clock is strictly
// past 10:15:00.
TEST_F(WindowTest, SchedulerClockStartsARunOnceTheIntervalHasElapsed) {
    useFolder(createHotelDataFolder());
    open();
    const QDateTime switchedOn(QDate(2030, 3, 4), QTime(10, 0));
    setNow(switchedOn);
    ui().cmbFrequency->setCurrentIndex(FormSettings::Minutes);
    // Applying the Minutes mode fills in the default value 15 and the "Minutes" label.
    window->UpdateFrequencyControls(true);
    EXPECT_EQ(ui().edtValue->value(), 15);
    EXPECT_EQ(ui().labValue->text(), QStringLiteral("Minutes"));
    // Switching on records the test clock's time as the reference the interval is counted from.
    ui().cbxState->click();
    EXPECT_EQ(window->lastActivation(), switchedOn);

    QSignalSpy finished(engine, &Engine::runFinished);
    setNow(switchedOn.addSecs(15 * 60)); // not strictly more than 15 minutes yet
    // 1.5 s of event processing lets the scheduler's timer fire with the clock held at exactly 900
    // s; no run may start.
    QTest::qWait(1500);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_FALSE(window->isRunInProgress());

    setNow(switchedOn.addSecs(15 * 60 + 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
    ASSERT_TRUE(waitForRunEnd());
    settle();
    // The next interval counts from the run's end, and the clock runs again.
    EXPECT_EQ(window->lastActivation(), switchedOn.addSecs(15 * 60 + 1));
    EXPECT_TRUE(timer()->isActive());
}

// Checks the reactive controls' defaults and ranges, that they lock with automatic updates, and
// that a planning change triggers a push run at the delay and not before.
TEST_F(WindowTest, ReactiveControlsLockWithTheScheduleAndALookPushesAChange) {
    useFolder(createHotelDataFolder());
    open();
    const QDateTime switchedOn(QDate(2030, 3, 4), QTime(10, 0));
    setNow(switchedOn);
    auto *reactive = named<QCheckBox>(*window, QStringLiteral("cbxReactive"));
    auto *delay = named<QSpinBox>(*window, QStringLiteral("edtReactiveDelay"));
    auto *pull = named<QSpinBox>(*window, QStringLiteral("edtReactivePull"));
    EXPECT_EQ(reactive->text(), QStringLiteral("Envoi immédiat des modifications de planning"));
    EXPECT_FALSE(reactive->isChecked());
    EXPECT_EQ(std::make_tuple(delay->minimum(), delay->maximum(), delay->value()),
              std::make_tuple(2, 600, 10));
    EXPECT_EQ(std::make_tuple(pull->minimum(), pull->maximum(), pull->value()),
              std::make_tuple(15, 3600, 60));
    EXPECT_EQ(named<QLabel>(*window, QStringLiteral("labReactivePull"))->text(),
              QStringLiteral("Réservations (secondes)"));
    EXPECT_TRUE(reactive->isEnabled() && delay->isEnabled() && pull->isEnabled());

    // Reactive mode on with a 12 s delay; the pull interval keeps its 60 s default.
    reactive->setChecked(true);
    delay->setValue(12);
    ui().cbxState->click();
    EXPECT_FALSE(reactive->isEnabled() || delay->isEnabled() || pull->isEnabled());
    const FormSettings settings = window->formSettings();
    EXPECT_TRUE(settings.reactive);
    EXPECT_EQ(settings.reactiveDelay, 12);
    EXPECT_EQ(settings.reactivePullSeconds, 60);

    // No schedule mode is chosen: only the reactive mode runs.
    sqlOnHotel(folder, QStringLiteral("insert into t_Modification values (1, 'Création réservation', "
                                      "'2030-03-04 10:00:05')"));
    QSignalSpy finished(engine, &Engine::runFinished);
    // At 11 s after switch-on no run starts; at 12 s, the configured delay, a push run must
    // follow.
    setNow(switchedOn.addSecs(11));
    QTest::qWait(1500);
    EXPECT_TRUE(finished.isEmpty());
    setNow(switchedOn.addSecs(12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
    ASSERT_TRUE(waitForRunEnd());
    settle();
    // First emission, first argument: the run's result carried as a QVariant.
    const UpdateRunResult look = finished.first().first().value<UpdateRunResult>();
    EXPECT_EQ(look.kind, RunKind::Push);
    EXPECT_NE(look.outcome, RunOutcome::Idle);
    EXPECT_TRUE(journal().contains(UpdateRun::PushLine)) << journal().join('\n').toStdString();
    // A push does not write the scheduled run's start line.
    EXPECT_FALSE(journal().contains(QStringLiteral("Debut de la mise à jour")));
    // The schedule's reference stays where automatic updates were switched on.
    EXPECT_EQ(window->lastActivation(), switchedOn);
    EXPECT_TRUE(timer()->isActive());
    EXPECT_FALSE(window->isAnimating());
}

// Above 365 days the optimised mode is forced: 400 ticks it, a click cannot untick it, and back at
// 365 it can be unticked.
TEST_F(WindowTest, OptimisedModeIsForcedAboveAYearOfDays) {
    useFolder(createHotelDataFolder());
    open();
    const TfrmMainControls ui = controlsOf(*window);
    for (const ChannelRow *row : {&rowOf(ui, AvailProId), &rowOf(ui, ChamonixResaId)}) {
        SCOPED_TRACE(row->channel->objectName().toStdString());
        row->dayCount->setValue(365);
        EXPECT_FALSE(row->optimised->isChecked());
        row->dayCount->setValue(400);
        EXPECT_TRUE(row->optimised->isChecked());
        row->optimised->click();
        // Unticking above 365 days ticks it again.
        EXPECT_TRUE(row->optimised->isChecked()) << "unticking above 365 days ticks it again";
        row->dayCount->setValue(365);
        row->optimised->click();
        EXPECT_FALSE(row->optimised->isChecked());
    }
}

// The caption adds the database's canonical path in brackets; the tray hint and tooltip carry only
// the program name and the database identifier.
TEST_F(WindowTest, CaptionNamesTheDatabaseAndTheHintLeavesItOut) {
    useFolder(createHotelDataFolder());
    setDatabaseId(QStringLiteral("H12"));
    open();
    // The canonical path resolves links and relative parts the way the caption shows them.
    const QString database = QFileInfo(hotelDatabasePath(folder)).canonicalFilePath();
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("Velmora Tarvix - H12 - [") + database + QStringLiteral("]"));
    EXPECT_EQ(window->trayHint(), QStringLiteral("Velmora Tarvix - H12"));
    EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("Velmora Tarvix - H12"));
}

// A "No" to the exit question must leave the settings file, the journal, the stop flag and the
// form untouched, and the program still able to run.
TEST_F(WindowTest, ExitAnsweredNoChangesNothing) {
    useFolder(createHotelDataFolder());
    setDatabaseId(QStringLiteral("H12"));
    open();
    rowOf(ui(), AvailProId).dayCount->setValue(30);
    // A missing file reads as an empty array both times, so the comparison still holds.
    const QByteArray settingsBefore = [&] {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QSignalSpy closed(window.get(), &TfrmMain::closed);
    front.answer = false;
    action("actExit")->trigger();
    settle();
    // The question names the program with the database identifier, as the tray hint does.
    EXPECT_EQ(front.questions,
              QStringList{QStringLiteral("Etes-vous sûr de vouloir arrêter le programme de mise à jour "
                                         "Velmora Tarvix - H12 ?")});
    EXPECT_TRUE(closed.isEmpty());
    QFile after(settingsFile());
    EXPECT_EQ(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), settingsBefore);
    EXPECT_FALSE(journal().contains(QStringLiteral("Sauvegarde de la configuration")));
    EXPECT_FALSE(engine->channelModule()->StopRequested);
    EXPECT_EQ(rowOf(ui(), AvailProId).dayCount->value(), 30);
    // The program goes on: a run can still start.
    action("actSimulate")->trigger();
    EXPECT_TRUE(window->isRunInProgress());
    ASSERT_TRUE(waitForRunEnd());
}

// Without a database identifier the form is saved under FormModules; once the database is named
// H12 it gets its own FormModules_H12 section, which starts from the defaults (1 day, 90 purge
// days).
TEST_F(WindowTest, EachDatabaseKeepsItsOwnChannelSection) {
    useFolder(createHotelDataFolder());
    front.answer = true;
    open();
    rowOf(ui(), AvailProId).dayCount->setValue(30);
    ui().edtPurgeSejourInternet->setValue(40);
    QSignalSpy closed(window.get(), &TfrmMain::closed);
    action("actExit")->trigger();
    ASSERT_TRUE(waitForClosed(closed));
    // The first program is closed for good before the database is renamed.
    close();

    setDatabaseId(QStringLiteral("H12"));
    open();
    EXPECT_EQ(rowOf(ui(), AvailProId).dayCount->value(), 1) << "H12 has no section yet: the defaults";
    EXPECT_EQ(ui().edtPurgeSejourInternet->value(), 90);
    rowOf(ui(), AvailProId).dayCount->setValue(50);
    QSignalSpy closedAgain(window.get(), &TfrmMain::closed);
    action("actExit")->trigger();
    ASSERT_TRUE(waitForClosed(closedAgain));
    close();

    IniFile ini(settingsFile());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.value(QStringLiteral("FormModules"), QStringLiteral("edtAvailProNbJour_Value")), "30");
    EXPECT_EQ(ini.value(QStringLiteral("FormModules"), QStringLiteral("edtPurgeSejourInternet_Value")), "40");
    EXPECT_EQ(ini.value(QStringLiteral("FormModules_H12"), QStringLiteral("edtAvailProNbJour_Value")), "50");
    EXPECT_EQ(ini.value(QStringLiteral("FormModules_H12"), QStringLiteral("edtPurgeSejourInternet_Value")),
              "90");

    // The third start reads H12's section back: 50 days.
    open();
    EXPECT_EQ(rowOf(ui(), AvailProId).dayCount->value(), 50);
}

// Fills the starting-times form, checks the two refusals, then compares the saved settings file
// line by line with a reference file kept in the source tree.
TEST_F(WindowTest, SavedSettingsFileMatchesTheReferenceLineByLine) {
    useFolder(createHotelDataFolder());
    setDatabaseId(QStringLiteral("H12"));
    open();
    const TfrmMainControls ui = controlsOf(*window);
    ui.cmbFrequency->setCurrentIndex(FormSettings::StartingTimes);
    window->UpdateFrequencyControls(true);
    EXPECT_FALSE(ui.edtStartingTimes->isHidden());
    EXPECT_TRUE(ui.edtValue->isHidden());
    // Added out of order; the list is expected to come out sorted, with 12:00 second among 07:00,
    // 12:00 and 19:30.
    for (const QTime time : {QTime(19, 30), QTime(7, 0), QTime(12, 0)}) {
        ui.edtStarting->setTime(time);
        ui.btnAdd->click();
    }
    // Refusals are shown and leave the list as it was.
    ui.edtStarting->setTime(QTime(7, 0));
    ui.btnAdd->click();
    ui.edtStarting->setTime(QTime(7, 10));
    ui.btnAdd->click();
    EXPECT_EQ(front.errors, (QStringList{QStringLiteral("Cette heure est déjà saisie."),
                                         QStringLiteral("Minimum 15 minutes entre 2 mises à jour.")}));
    ASSERT_EQ(ui.edtStartingTimes->count(), 3);
    EXPECT_EQ(ui.edtStartingTimes->item(1)->text(), QStringLiteral("12:00"));
    // Leaves 12:00 in the list but inactive, and unticks Sunday.
    ui.edtStartingTimes->item(1)->setCheckState(Qt::Unchecked);
    ui.days[0]->setChecked(false);
    ui.cbxNotBefore->click();
    EXPECT_TRUE(ui.edtNotBefore->isEnabled());
    ui.edtNotBefore->setDate(QDate(2026, 12, 31));
    // 400 days also forces AvailPro's optimised mode.
    rowOf(ui, AvailProId).dayCount->setValue(400);
    ui.edtPurgeSejourInternet->setValue(120);

    front.answer = true;
    QSignalSpy closed(window.get(), &TfrmMain::closed);
    action("actExit")->trigger();
    ASSERT_TRUE(waitForClosed(closed));
    // Still exactly the two refusals: the save itself reported nothing.
    ASSERT_TRUE(front.errors.size() == 2) << front.errors.join('\n').toStdString();

    const QStringList expected =
        fileLines(QStringLiteral(VELMORA_SOURCE_DIR "/tests/app/data/WindowSaved.ini"));
    const QStringList actual = fileLines(settingsFile());
    ASSERT_FALSE(expected.isEmpty());
    // QStringList::value returns an empty string past the end, so running to the longer length
    // makes an extra or a missing line fail with its 1-based number.
    for (qsizetype i = 0; i < std::max(expected.size(), actual.size()); ++i)
        EXPECT_EQ(actual.value(i).toStdString(), expected.value(i).toStdString()) << "line " << i + 1;
    EXPECT_TRUE(journal().contains(QStringLiteral("Sauvegarde de la configuration")));
    EXPECT_TRUE(engine->channelModule()->StopRequested);
}

// A close without the question stops the running run and the scheduler, and neither the run's end
// nor a later start re-arms them.
TEST_F(WindowTest, CloseWithoutQuestionStopsTheRunAndNoRunFollows) {
    useFolder(createHotelDataFolder());
    open();
    // Automatic updates on, so the test can check that the close stops the timer.
    action("actState")->trigger();
    ASSERT_TRUE(timer()->isActive());
    window->ExecuteUpdate(false, true);
    ASSERT_TRUE(window->isRunInProgress());
    QSignalSpy closed(window.get(), &TfrmMain::closed);
    window->closeWithoutQuestion();
    EXPECT_TRUE(front.questions.isEmpty());
    ASSERT_TRUE(waitForClosed(closed));
    EXPECT_TRUE(engine->channelModule()->StopRequested);
    EXPECT_FALSE(timer()->isActive());
    // The run's end does not re-arm the scheduler of a closing window, nor does a post start one.
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_FALSE(timer()->isActive());
    // A start requested on a closing window is refused.
    window->ExecuteUpdate(true, false);
    EXPECT_FALSE(window->isRunInProgress());
    EXPECT_TRUE(journal().contains(QStringLiteral("Sauvegarde de la configuration")));
}

// Both booking requests would stay unanswered for 60 s; the close must end them and emit closed
// within 10 s.
TEST_F(WindowTest, CloseEndsTheExchangeInProgressInsteadOfWaitingForItsTimeout) {
    sim::ChannelSimulator simulator;
    ASSERT_NO_FATAL_FAILURE(startRunStuckInAnExchange(simulator));
    QSignalSpy closed(window.get(), &TfrmMain::closed);
    QElapsedTimer closing;
    closing.start();
    window->closeWithoutQuestion();
    ASSERT_TRUE(waitForClosed(closed));
    EXPECT_LT(closing.elapsed(), 10000);
    ASSERT_TRUE(waitForRunEnd());
    expectStoppedBeforeAvailPro();
}

// A server that never answers would hold the run until its timeout (here a minute, by default
// five): "Stop !" ends the exchange, the run ends as stopped, and the next run exchanges again.
TEST_F(WindowTest, StopEndsTheExchangeInProgressAndTheRunAsAStoppedRun) {
    sim::ChannelSimulator simulator;
    ASSERT_NO_FATAL_FAILURE(startRunStuckInAnExchange(simulator));
    action("actStop")->trigger();
    ASSERT_TRUE(waitForRunEnd());
    expectStoppedBeforeAvailPro();

    // Normal answers now: status 200, default headers and an empty booking list, so the next run
    // reaches AvailPro's upload.
    for (const QString &channel : {ChamonixResaId, AvailProId})
        simulator.setResponse(sim::ChannelSimulator::getBookingPath(channel),
                              {200, {}, ShellSetup::bookings({})});
    window->ExecuteUpdate(false, false);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_TRUE(journal().contains(QStringLiteral("Mise à jour du module AvailPro terminée avec succès")));
}

// The page's commands are the tray menu's: enabled as they are, and "Stop !" ends the exchange
// that a server never answers, as the menu's does.
TEST_F(WindowTest, StatusPageFollowsTheRunAndItsStopEndsTheExchangeInProgress) {
    sim::ChannelSimulator simulator;
    ASSERT_NO_FATAL_FAILURE(startRunStuckInAnExchange(simulator));
    auto *update = named<QPushButton>(*window, QStringLiteral("btnUpdateNow"));
    auto *simulate = named<QPushButton>(*window, QStringLiteral("btnSimulate"));
    auto *stop = named<QPushButton>(*window, QStringLiteral("btnStop"));
    auto *progress = named<QLabel>(*window, QStringLiteral("labProgress"));
    EXPECT_FALSE(update->isEnabled() || simulate->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    const QString stuck =
        QStringLiteral("Mise à jour en cours… AVAILPRO : récupération des réservations en cours...");
    // The progress label is updated by queued signals, so the test waits for it rather than
    // reading it at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress->text() == stuck; }, 10000))
        << progress->text().toStdString();

    stop->click();
    ASSERT_TRUE(waitForRunEnd());
    expectStoppedBeforeAvailPro();
    EXPECT_TRUE(update->isEnabled() && simulate->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    // After the stop the label says the run was interrupted and the tray tooltip ends with " :
    // interrompue", with no failure state.
    EXPECT_TRUE(progress->text().startsWith(QStringLiteral("Mise à jour du ")) &&
                progress->text().endsWith(QStringLiteral(" interrompue.")))
        << progress->text().toStdString();
    // A stop is the user's doing, not a failure.
    EXPECT_TRUE(window->trayIcon()->toolTip().endsWith(QStringLiteral(" : interrompue")))
        << window->trayIcon()->toolTip().toStdString();
    EXPECT_FALSE(named<TrayStatus>(*window, QStringLiteral("trayStatus"))->failing());
    EXPECT_TRUE(named<QLabel>(*window, QStringLiteral("labFailure"))->isHidden());
}

// A failure is notified once, however many runs it lasts; the icon and the page's banner keep it
// until a success; the next failure is notified again.
TEST_F(WindowTest, FailureIsNotifiedOnceAndShownUntilTheNextSuccess) {
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    useFolder(setup.folder);
    open();
    auto *tray = named<TrayStatus>(*window, QStringLiteral("trayStatus"));
    auto *banner = named<QLabel>(*window, QStringLiteral("labFailure"));
    auto *gridChannels = named<QComboBox>(*window, QStringLiteral("cmbGridChannel"));
    ASSERT_TRUE(tray && banner && gridChannels);
    QSignalSpy notified(tray, &TrayStatus::notified);
    QSignalSpy finished(engine, &Engine::runFinished);

    // Four runs: AvailPro fails, fails again, succeeds, then fails once more. The notification
    // count is cumulative, 1, 1, 1, 2: the second failure adds none, and the failure after a
    // success adds one. "aucun envoi encore" appears only while AvailPro has never uploaded.
    const struct {
        bool availProFails;
        int notifications;
        const char *verdict; // the hint's lines before the last update's
        const char *outcome; // the hint's end
    } runs[] = {
        {true, 1, "Canal en échec : AvailPro\nAvailPro : aucun envoi encore\n", "en échec (AvailPro)"},
        {true, 1, "Canal en échec : AvailPro\nAvailPro : aucun envoi encore\n", "en échec (AvailPro)"},
        {false, 1, "", "réussie"},
        {true, 2, "Canal en échec : AvailPro\n", "en échec (AvailPro)"},
    };
    for (const auto &run : runs) {
        // Traces the run's 1-based number, taken from how many runs have finished so far.
        SCOPED_TRACE(finished.size() + 1);
        if (run.availProFails)
            simulator.queueResponses(ChannelSimulator::updateInventoryPath(AvailProId), {{500, {}, "boom"}});
        const qsizetype before = finished.size();
        action("actUpdate")->trigger();
        ASSERT_TRUE(waitForRunEnd());
        ASSERT_EQ(finished.size(), before + 1);
        const UpdateRunResult result = finished.last().first().value<UpdateRunResult>();
        const QString when = result.start.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss"));
        EXPECT_EQ(notified.size(), run.notifications);
        // The tooltip is assembled from its parts: for the first run it reads "Velmora
        // Tarvix\nCanal en échec : AvailPro\nAvailPro : aucun envoi encore\nDernière mise à jour
        // le <start> : en échec (AvailPro)".
        EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("Velmora Tarvix\n") +
                                                     QString::fromUtf8(run.verdict) +
                                                     QStringLiteral("Dernière mise à jour le ") + when +
                                                     QStringLiteral(" : ") + QString::fromUtf8(run.outcome));
        EXPECT_EQ(tray->failing(), run.availProFails) << result.errorText.toStdString();
        EXPECT_EQ(banner->isHidden(), !run.availProFails);
        if (run.availProFails) {
            // An HTTP 500 is the server's trouble. Automatic updates are off: no attempt is planned.
            EXPECT_EQ(
                banner->text(),
                QStringLiteral("Le serveur d'AvailPro est en difficulté. Il se rétablit en général seul ; si "
                               "cela dure, prévenez votre prestataire. Relancez ensuite la mise à jour avec "
                               "« Mettre à jour maintenant »."));
            // The details label starts with the run's start time, in a format without "à", then
            // the failing channel.
            EXPECT_TRUE(named<QLabel>(*window, QStringLiteral("labFailureDetails"))
                            ->text()
                            .startsWith(QStringLiteral("Échec de la mise à jour du ") +
                                        result.start.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
                                        QStringLiteral(" :\nAvailPro : ")));
        }
    }
    // Only two notifications in all; the last names the failure and carries the banner's advice
    // without its last sentence.
    ASSERT_EQ(notified.size(), 2);
    EXPECT_EQ(notified.last().at(0).toString(), QStringLiteral("Velmora Tarvix : échec de la mise à jour"));
    EXPECT_EQ(notified.last().at(1).toString(),
              QStringLiteral(
                  "Le serveur d'AvailPro est en difficulté. Il se rétablit en général seul ; si cela dure, "
                  "prévenez votre prestataire."));
    // The good run's counts reached the grid: both channels, Chamonix-Resa first.
    ASSERT_EQ(gridChannels->count(), 2);
    EXPECT_EQ(gridChannels->itemText(0), QStringLiteral("Chamonix-Resa"));
    EXPECT_EQ(gridChannels->itemText(1), QStringLiteral("AvailPro"));
}

// The window opens on its page "État", from the tray as from a second start; "Configurer"
// opens the settings.
TEST_F(WindowTest, WindowOpensOnItsStatusPage) {
    useFolder(createHotelDataFolder());
    open();
    const TfrmMainControls ui = controlsOf(*window);
    auto *status = named<QWidget>(*window, QStringLiteral("tabStatus"));
    EXPECT_EQ(ui.pgcMain->currentWidget(), status);
    ui.pgcMain->setCurrentWidget(ui.tabLog);
    // Emits the tray icon's activation signal directly, as a click on the icon would.
    emit window->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(ui.pgcMain->currentWidget(), status);
    EXPECT_TRUE(window->isVisible());
    action("actConfigure")->trigger();
    EXPECT_EQ(ui.pgcMain->currentWidget(), ui.tabParameter);
    // The call a second start of the program makes, per the comment above.
    window->bringForward();
    EXPECT_EQ(ui.pgcMain->currentWidget(), status);
}

// At the window's default size every column of the page "État" shows its heading and its
// values whole, with the longest values each can hold, and nothing scrolls sideways.
TEST_F(WindowTest, NoColumnOfTheStatusPageIsCutAtTheDefaultSize) {
    const QDateTime now(QDate(2026, 12, 28), QTime(22, 58, 58));
    setNow(now);
    useFolder(createHotelDataFolder());
    open();
    auto *page = named<StatusPage>(*window, QStringLiteral("tabStatus"));
    ASSERT_TRUE(page);
    SyncHealth health;
    for (const auto &[id, name, state] : {std::tuple{ChamonixResaId, "Chamonix-Resa", HealthState::Warning},
                                          std::tuple{AvailProId, "AvailPro", HealthState::Critical}}) {
        ChannelHealth channel;
        channel.channel = id;
        channel.name = QString::fromUtf8(name);
        channel.state = state;
        channel.lastUpload = now.addSecs(-59 * 60);
        channel.lastBookings = now.addSecs(-47 * 60);
        channel.bookingsToday = 128;
        channel.overbookingsToday = 12;
        channel.lastErrorAt = now;
        channel.lastErrorText =
            QStringLiteral("Connexion impossible à 127.0.0.1:18082 : le serveur ne répond "
                           "pas. Détail technique : Failed to connect to 127.0.0.1");
        health.channels << channel;
    }
    page->showHealth(health);
    QList<RunRecord> runs;
    // One run record for each run origin, so each origin's label appears in the runs grid.
    for (const RunOrigin origin : {RunOrigin::Scheduled, RunOrigin::Manual, RunOrigin::Simulation,
                                   RunOrigin::ReactivePush, RunOrigin::ReactivePull}) {
        const QDateTime start = now.addSecs(-800);
        runs << RunRecord{start,
                          ChamonixResaId,
                          origin,
                          start,
                          start.addSecs(754),
                          true,
                          true,
                          1460,
                          {12, 34, 56, 78},
                          health.channels.first().lastErrorText};
    }
    page->showRuns(runs);
    // Two alerts, one per channel, whose text fields the alerts grid shows.
    page->showAlerts({{now, ChamonixResaId, "CR-58114", "AP-STD", QDate(2026, 12, 31), 12, 14},
                      {now, AvailProId, "A-1004", "DBL", QDate(2027, 1, 1), 0, 1}});
    window->show();
    EXPECT_EQ(window->size(), window->minimumSize());
    auto *details = named<QTabWidget>(*window, QStringLiteral("pgcStatus"));
    ASSERT_TRUE(details);
    // Each grid, with the details tab that must be current for it to be visible and the column
    // whose text may be elided because its tooltip holds it whole; in grdRuns, column 7.
    const struct {
        const char *table;
        int tab;          // the details' tab that shows it; -1: always shown
        int elidedColumn; // the column of error texts, whole in their tooltip; -1: none
    } tables[] = {{"grdChannels", -1, -1}, {"grdAlerts", 1, -1}, {"grdRuns", 2, 7}};
    for (const auto &t : tables) {
        SCOPED_TRACE(t.table);
        if (t.tab >= 0)
            details->setCurrentIndex(t.tab);
        settle();
        auto *grid = named<QTableWidget>(*window, QString::fromLatin1(t.table));
        ASSERT_TRUE(grid && grid->isVisible());
        int total = 0;
        for (int column = 0; column < grid->columnCount(); ++column) {
            const int width = grid->columnWidth(column);
            total += width;
            const QString heading = grid->horizontalHeaderItem(column)->text();
            // Each column is at least as wide as its heading needs, and, except the elided one, 6
            // px wider than its longest text.
            EXPECT_GE(width, grid->horizontalHeader()->sectionSizeHint(column)) << heading.toStdString();
            if (column == t.elidedColumn)
                continue;
            for (int row = 0; row < grid->rowCount(); ++row) {
                const QString text = grid->item(row, column)->text();
                EXPECT_GE(width, grid->fontMetrics().horizontalAdvance(text) + 6)
                    << heading.toStdString() << ": " << text.toStdString();
            }
        }
        // All columns together fit in the viewport, so nothing scrolls sideways.
        EXPECT_LE(total, grid->viewport()->width());
    }
}

// An answer's overbooking alert reaches the window from the alerts table once the answer is
// stored: one notification naming the booking, type and night, the tray's warning look and
// "surréservation" in its hint.
TEST_F(WindowTest, OverbookingAlertIsNotifiedAndGivesTheTrayTheWarningLook) {
    // The alert is written to the alerts table first; the signal then tells the window to read it.
    useFolder(createHotelDataFolder());
    open();
    auto *tray = named<TrayStatus>(*window, QStringLiteral("trayStatus"));
    ASSERT_TRUE(tray);
    QSignalSpy notified(tray, &TrayStatus::notified);
    // The alert log is opened on the engine's log file from the engine thread, and
    // submit(...).get() makes sure the row is stored before the signal is emitted.
    thread
        ->submit([&] {
            OverbookingAlertLog alerts;
            alerts.open(engine->channelModule()->log().fileName());
            alerts.append({currentDateTime(), AvailProId, QStringLiteral("A-1004"), QStringLiteral("DBL"),
                           QDate(2026, 12, 14), 0, 1});
        })
        .get();
    // Emitted from the test thread, as if the engine had raised it; the window's reaction is
    // awaited through the tray's notified signal.
    emit engine->overbookingAlertsRaised(AvailProId, 1, QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notified.isEmpty(); }, 10000));
    EXPECT_EQ(notified.size(), 1);
    EXPECT_TRUE(tray->alerting());
    EXPECT_EQ(notified.first().at(0).toString(), QStringLiteral("Velmora Tarvix : surréservation"));
    EXPECT_EQ(
        notified.first().at(1).toString(),
        QStringLiteral("AvailPro : réservation A-1004, type DBL, nuit du 14/12/2026 : 0 chambre(s) libre(s) "
                       "pour 1 demandée(s)."));
    // Icons compare by their 22 px pixmaps: the tray must wear the warning look and not the error
    // look.
    const auto look = [](const QIcon &icon) { return icon.pixmap(22).toImage(); };
    EXPECT_EQ(look(window->trayIcon()->icon()), look(TrayIconFrames::warningIcon()));
    EXPECT_NE(look(window->trayIcon()->icon()), look(TrayIconFrames::errorIcon()));
    EXPECT_TRUE(window->trayIcon()->toolTip().contains(QStringLiteral(
        "Alerte de surréservation : AvailPro, réservation A-1004, type DBL, nuit du 14/12/2026")))
        << window->trayIcon()->toolTip().toStdString();
}

// On a fresh installation a simulation is shown as one: no channel "Critique", no failure; the
// real run after it puts its own upload in the grid.
TEST_F(WindowTest, SimulationIsShownAsOneAndNeverPaintsAChannelCritical) {
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    useFolder(setup.folder);
    open();
    auto *channels = named<QTableWidget>(*window, QStringLiteral("grdChannels"));
    auto *verdict = named<QLabel>(*window, QStringLiteral("labVerdict"));
    auto *progress = named<QLabel>(*window, QStringLiteral("labProgress"));
    auto *gridChannel = named<QComboBox>(*window, QStringLiteral("cmbGridChannel"));
    ASSERT_TRUE(channels && verdict && progress && gridChannel);
    action("actSimulate")->trigger();
    ASSERT_TRUE(waitForRunEnd());
    settle();
    ASSERT_EQ(channels->rowCount(), 2);
    for (int row = 0; row < channels->rowCount(); ++row) {
        EXPECT_EQ(channels->item(row, 1)->text(), QStringLiteral("Simulation seulement"));
        EXPECT_EQ(channels->item(row, 1)->background().color(), StatusPage::UnknownColour);
    }
    EXPECT_EQ(verdict->text(), QStringLiteral("Aucune disponibilité envoyée pour l'instant"));
    EXPECT_TRUE(progress->text().startsWith(QStringLiteral("Simulation du ")) &&
                progress->text().endsWith(QStringLiteral(" terminée : rien n'a été envoyé aux canaux.")))
        << progress->text().toStdString();
    // The grid selector marks the simulation's grid "(simulation)" until a real upload replaces
    // it.
    EXPECT_TRUE(gridChannel->currentText().endsWith(QStringLiteral("(simulation)")));
    EXPECT_FALSE(named<TrayStatus>(*window, QStringLiteral("trayStatus"))->failing());

    action("actUpdate")->trigger();
    ASSERT_TRUE(waitForRunEnd());
    settle();
    EXPECT_EQ(gridChannel->currentText(), QStringLiteral("AvailPro"));
    EXPECT_EQ(verdict->text(), QStringLiteral("Canaux à jour"));
    for (int row = 0; row < channels->rowCount(); ++row)
        EXPECT_EQ(channels->item(row, 1)->text(), QStringLiteral("Correct"));
}

// A run stopped after a failure: the failure's banner and icon go; the run is said stopped.
TEST_F(WindowTest, StoppedRunShowsAsStoppedNotAsAFailure) {
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    useFolder(setup.folder);
    open();
    auto *tray = named<TrayStatus>(*window, QStringLiteral("trayStatus"));
    auto *banner = named<QLabel>(*window, QStringLiteral("labFailure"));
    ASSERT_TRUE(tray && banner);
    // One HTTP 500 on AvailPro's upload makes the first run fail.
    simulator.queueResponses(ChannelSimulator::updateInventoryPath(AvailProId), {{500, {}, "boom"}});
    action("actUpdate")->trigger();
    ASSERT_TRUE(waitForRunEnd());
    settle();
    ASSERT_TRUE(tray->failing());
    ASSERT_FALSE(banner->isHidden());

    sim::SimulatedResponse stuck;
    stuck.delayMs = 60000;
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), stuck);
    window->ExecuteUpdate(false, false);
    // Waits for the second request to Chamonix-Resa's booking path: the first came from the failed
    // run.
    ASSERT_TRUE(simulator.waitForRequests(ChannelSimulator::getBookingPath(ChamonixResaId), 2, 30000));
    action("actStop")->trigger();
    ASSERT_TRUE(waitForRunEnd());
    settle();
    EXPECT_FALSE(tray->failing());
    EXPECT_TRUE(banner->isHidden());
    EXPECT_NE(window->trayIcon()->icon().pixmap(22).toImage(),
              TrayIconFrames::errorIcon().pixmap(22).toImage());
    EXPECT_TRUE(window->trayIcon()->toolTip().endsWith(QStringLiteral(" : interrompue")));
    EXPECT_TRUE(named<QLabel>(*window, QStringLiteral("labProgress"))
                    ->text()
                    .endsWith(QStringLiteral(" interrompue.")));
}

// The page announces the next scheduled run once automatic updates are on, and none once off.
TEST_F(WindowTest, StatusPageShowsTheNextScheduledRun) {
    setNow(QDateTime(QDate(2026, 12, 14), QTime(10, 30)));
    useFolder(createHotelDataFolder());
    open();
    auto *next = named<QLabel>(*window, QStringLiteral("labNextRun"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text(), QStringLiteral("Mises à jour automatiques désactivées"));
    FormSettings form = window->formSettings();
    form.frequencyMode = FormSettings::Minutes;
    form.value = 15;
    // The form is applied directly instead of through the controls; "actState" then switches
    // automatic updates on and, triggered again, off.
    window->applyFormSettings(form);
    action("actState")->trigger();
    EXPECT_EQ(next->text(), QStringLiteral("Prochaine mise à jour : 14/12/2026 10:45:01 (dans 15 min)"));
    action("actState")->trigger();
    EXPECT_EQ(next->text(), QStringLiteral("Mises à jour automatiques désactivées"));
}

// "Sortie" during a run says that the run will be cut.
TEST_F(WindowTest, ExitDuringARunSaysTheRunWillBeStopped) {
    // During a run the exit question warns that the run will be cut; answered No, the run goes on
    // and is stopped here so teardown does not wait for the 60 s answers.
    sim::ChannelSimulator simulator;
    ASSERT_NO_FATAL_FAILURE(startRunStuckInAnExchange(simulator));
    front.answer = false;
    action("actExit")->trigger();
    settle();
    EXPECT_EQ(front.questions,
              QStringList{QStringLiteral("Une mise à jour est en cours : elle sera interrompue. "
                                         "Etes-vous sûr de vouloir arrêter le programme de mise à "
                                         "jour Velmora Tarvix ?")});
    action("actStop")->trigger();
    ASSERT_TRUE(waitForRunEnd());
}

// A starting time of "25:99" makes each scheduler tick fail; three ticks must give one error box
// and one journal line.
TEST_F(WindowTest, SchedulerErrorThatRepeatsIsLoggedAndShownOnce) {
    useFolder(createHotelDataFolder());
    open();
    FormSettings form = window->formSettings();
    form.frequencyMode = FormSettings::StartingTimes;
    form.startingTimes = {{QStringLiteral("25:99"), true}};
    window->applyFormSettings(form);
    action("actState")->trigger();
    for (int tick = 0; tick < 3; ++tick)
        ASSERT_TRUE(QMetaObject::invokeMethod(timer(), "timeout", Qt::DirectConnection));
    settle();
    ASSERT_EQ(front.errors.size(), 1);
    EXPECT_EQ(journal().count(QStringLiteral("Erreur : ") + front.errors.first()), 1);
}

// A directory named like the settings file cannot be opened for writing, so the save fails; the
// close must stop, with one error shown and logged.
TEST_F(WindowTest, FailedSaveStopsTheCloseAndIsShown) {
    useFolder(createHotelDataFolder());
    open();
    // A folder where the settings file should be: it cannot be written.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("VelmoraTarvix.ini")));
    QSignalSpy closed(window.get(), &TfrmMain::closed);
    front.answer = true;
    action("actExit")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !front.errors.isEmpty(); }, 30000));
    settle();
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_FALSE(window->isClosing());
    ASSERT_EQ(front.errors.size(), 1);
    EXPECT_TRUE(journal().contains(QStringLiteral("Erreur : ") + front.errors.first()));
    // Removes the blocking directory again.
    QDir(folder).rmdir(QStringLiteral("VelmoraTarvix.ini"));
}

// The engine thread is held by a task that waits for a promise; the promise is set from a zero
// timer on the window's thread. If triggering a run or answering the exit question ran a nested
// event loop, the timer would fire inside it and set levelSeen before the calls returned.
TEST_F(WindowTest, WindowNeverWaitsForABusyEngine) {
    useFolder(createHotelDataFolder());
    front.answer = true;
    open();
    // The engine is held busy until an event of the window's own loop lets it go.
    std::promise<void> release;
    // share() gives a copyable future, which the copyable task needs.
    thread->post([held = release.get_future().share()] { held.wait(); });
    const int baseLevel = QThread::currentThread()->loopLevel();
    int levelSeen = -1;
    QTimer::singleShot(0, [&] {
        levelSeen = QThread::currentThread()->loopLevel();
        release.set_value();
    });
    QSignalSpy finished(engine, &Engine::runFinished);
    QSignalSpy closed(window.get(), &TfrmMain::closed);

    action("actSimulate")->trigger();
    // The scripted "Yes" is given at once; the save is queued behind the run on the busy engine,
    // so nothing finishes yet.
    action("actExit")->trigger(); // answered Yes: the save goes behind the run
    // Both calls returned with the engine still held, serving no event inside them.
    EXPECT_EQ(levelSeen, -1) << "an event was served inside a call, in a nested loop";
    EXPECT_TRUE(window->isRunInProgress());
    EXPECT_TRUE(window->isClosing());
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(closed.isEmpty());

    ASSERT_TRUE(waitForClosed(closed));
    // Fired from waitForClosed's event processing, which runs at the test's base loop level, not
    // from a nested loop.
    EXPECT_EQ(levelSeen, baseLevel);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(journal().contains(QStringLiteral("Sauvegarde de la configuration")));
}

// Finds a visible top-level message box showing exactly this text, or returns nullptr.
QMessageBox *openBox(const QString &text) {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->text() == text)
            return box;
    }
    return nullptr;
}

// The engine's question goes to a box the window's loop serves; the engine waits for the answer
// on its own thread, the window never does.
// The exit question's buttons and the date picker speak French like the rest of the window.
TEST(QtTranslationTest, StandardButtonsReadInFrench) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // The standard buttons' texts live in the "QPlatformTheme" context; after installation they
    // must read in French.
    ASSERT_TRUE(installQtTranslation(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Oui"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Non"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
}

// Uses the real WindowFrontEnd: the engine thread asks and blocks, while the test thread serves
// the box through its event loop.
TEST(WindowFrontEndTest, EngineQuestionIsAnsweredThroughItsBox) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    using namespace std::chrono_literals;
    WindowFrontEnd front;
    setFrontEnd(&front);
    {
        EngineThread thread;
        const struct {
            QString question;
            // false: the box is deleted without a click, which must count as a "No".
            bool clickYes; // false: the box goes without an answer
            bool expected;
        } cases[] = {
            {QStringLiteral("Régénérer le calendrier ?"), true, true},
            {QStringLiteral("Fermer sans répondre ?"), false, false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.question.toStdString());
            // Written on the engine thread and read here, hence atomic; -1 means no answer yet.
            std::atomic<int> answer{-1};
            std::future<void> asked =
                thread.submit([&answer, &c] { answer = askAndWait(c.question) ? 1 : 0; });
            QMessageBox *box = nullptr;
            // While the engine thread waits, one box is open and no answer has been given.
            ASSERT_TRUE(QTest::qWaitFor([&] { return (box = openBox(c.question)) != nullptr; }, 10000));
            EXPECT_EQ(front.openBoxes(), 1);
            EXPECT_EQ(answer, -1);
            if (c.clickYes)
                box->button(QMessageBox::Yes)->click();
            else
                delete box;
            // Polling the future inside qWaitFor keeps the event loop running while the answer
            // travels back; a bare get() would stop serving events.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return asked.wait_for(0s) == std::future_status::ready; }, 10000));
            asked.get();
            EXPECT_EQ(answer, c.expected ? 1 : 0);
        }
        // An error box from the engine does not hold it; what ends the program waits for the box.
        thread.submit([] { frontEnd().showError(QStringLiteral("Base introuvable")); }).get();
        QMessageBox *box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (box = openBox(QStringLiteral("Base introuvable"))) != nullptr; }, 10000));
        bool ended = false;
        // The callback is deferred until no box is open, so it runs only after the click on OK.
        front.whenNoBoxOpen([&ended] { ended = true; });
        EXPECT_FALSE(ended);
        box->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(QTest::qWaitFor([&ended] { return ended; }, 10000));
    }
    // Removed only after the EngineThread scope has ended.
    setFrontEnd(nullptr);
}

// The grid of each channel's last real upload is kept with the history: after a restart the page
// opens on it, held-back mark and months included; a simulation made since does not replace it.
TEST_F(WindowTest, GridOpensOnTheLastRealUploadAfterARestart) {
    // A real upload at 10:00, then a simulation at 10:01 with one room fewer, then a restart at
    // 10:02: AvailPro's grid must be the 10:00 upload, with its held-back mark.
    QDateTime now(QDate(2026, 12, 28), QTime(10, 0));
    setNow(now);
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    useFolder(setup.folder);
    // One pending AvailPro booking of a DBL room tonight: each upload holds it back.
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId),
                          {200, {}, ShellSetup::roomBookings({QStringLiteral("A-77")}, "DBL", now.date())});
    open();
    // After the start-up, whose identifier check would take the rooms for rows it did not number.
    for (int room : {1, 2, 3})
        setup.sqlOnHotel(QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, "
                                        "txtType2Chambre, dtDebutValiditeChambre, dtFinValiditeChambre) "
                                        "values (%1, '10%1', 'DBL', 'DBL', '2020-01-01 00:00:00', "
                                        "'2099-01-01 00:00:00')")
                             .arg(room));
    // Five days per channel, so the grid runs from 28 December to 1 January and crosses a month.
    for (const QString &channel : {AvailProId, ChamonixResaId})
        rowOf(ui(), channel).dayCount->setValue(5);
    action("actUpdate")->trigger();
    ASSERT_TRUE(waitForRunEnd());
    // A room fewer, then a simulation: it would show one room fewer each night.
    setup.sqlOnHotel(QStringLiteral("delete from t_Chambre where IdChambre = 3"));
    setNow(now.addSecs(60));
    action("actSimulate")->trigger();
    ASSERT_TRUE(waitForRunEnd());
    close();

    setNow(now.addSecs(120));
    open();
    auto *channels = named<QComboBox>(*window, QStringLiteral("cmbGridChannel"));
    auto *grid = named<QTableWidget>(*window, QStringLiteral("grdAvailability"));
    auto *caption = named<QLabel>(*window, QStringLiteral("labGrid"));
    ASSERT_TRUE(channels && grid && caption);
    ASSERT_EQ(channels->count(), 2);
    EXPECT_EQ(channels->itemText(0), QStringLiteral("Chamonix-Resa"));
    EXPECT_EQ(channels->itemText(1), QStringLiteral("AvailPro"));
    channels->setCurrentIndex(1);
    EXPECT_EQ(caption->text(), QStringLiteral("Envoyé le 28/12/2026 à 10:00:00, colonne de type 2, après "
                                              "déduction des réservations en attente."));
    ASSERT_FALSE(grid->isHidden());
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->verticalHeaderItem(0)->text(), QStringLiteral("DBL"));
    // Three rooms, one held back by A-77 tonight.
    ASSERT_TRUE(grid->item(0, 0) && grid->item(0, 1));
    // Three DBL rooms minus the one held back by A-77 gives "2*" tonight, with the booking in the
    // tooltip; the next night shows all 3.
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("2*"));
    EXPECT_EQ(grid->item(0, 0)->toolTip(),
              QStringLiteral("Réservations en attente déduites :\nA-77 (AvailPro), 1 chambre(s)"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("3"));
    // Column 0 is 28 December; column 4 is 1 January, so it carries the next month's name.
    EXPECT_EQ(grid->horizontalHeaderItem(0)->data(StatusPage::MonthRole).toString(),
              QStringLiteral("décembre 2026"));
    EXPECT_EQ(grid->horizontalHeaderItem(4)->data(StatusPage::MonthRole).toString(),
              QStringLiteral("janvier 2027"));
    channels->setCurrentIndex(0);
    EXPECT_TRUE(
        caption->text().startsWith(QStringLiteral("Envoyé le 28/12/2026 à 10:00:00, colonne de type 1")))
        << caption->text().toStdString();
    // Chamonix-Resa's grid, sent with type 1, also shows "2*": the booking pending at AvailPro is
    // deducted there too.
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("2*"));
}

// The window takes its size once; a failure banner that comes later takes room the page kept for
// it, and the grid of four room types stays whole above its legend.
TEST_F(WindowTest, FailureBannerDoesNotSqueezeTheGridUnderItsLegend) {
    // The grid is filled and the window shown before the banner appears, so the banner must take
    // room already kept for it.
    useFolder(createHotelDataFolder());
    open();
    auto *page = named<StatusPage>(*window, QStringLiteral("tabStatus"));
    auto *grid = named<QTableWidget>(*window, QStringLiteral("grdAvailability"));
    auto *legend = named<QLabel>(*window, QStringLiteral("labGridLegend"));
    ASSERT_TRUE(page && grid && legend);
    SentAvailability sent;
    sent.channel = AvailProId;
    sent.at = QDateTime::currentDateTime();
    // Four room types, one row each, dated today.
    sent.roomTypeIndex = 2;
    for (const char *type : {"AP-FAM", "AP-STD", "AP-STE", "AP-SUP"})
        sent.rows.append({QDate::currentDate(), QString::fromLatin1(type), 1});
    page->showAvailability(sent);
    window->show();
    page->showFailure(QDateTime::currentDateTime(),
                      {{QStringLiteral("Chamonix-Resa"), FailureKind::Unreachable,
                        QStringLiteral("Connexion impossible à 127.0.0.1:1 : le serveur ne répond pas.")},
                       {QStringLiteral("AvailPro"), FailureKind::Unreachable,
                        QStringLiteral("Connexion impossible à 127.0.0.1:2 : le serveur ne répond pas.")}});
    settle();
    ASSERT_FALSE(named<QLabel>(*window, QStringLiteral("labFailure"))->isHidden());
    // After the banner the grid keeps at least its minimum height, and the legend still starts
    // below the grid's bottom edge.
    EXPECT_GE(grid->height(), grid->minimumHeight());
    EXPECT_GE(legend->geometry().top(), grid->geometry().bottom());
}

// The maker's configuration server accepts the connection and never answers. The program's own
// start, in this process, shows the window (off screen there is no tray, and the window opens in
// its place) while that download still waits; "Sortie" then ends the download and the program,
// long before the download's limit of 300 s would have.
TEST(WindowStart, SilentConfigurationServerNeitherHidesTheWindowNorHoldsSortie) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    // Listens on a free local port; the test never takes the connections, so the request stays
    // unanswered and counts as pending.
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString folder = createHotelDataFolder();
    {
        QFile settings(folder + QStringLiteral("/VelmoraTarvix.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // The server URL points at the silent port, and the configuration download's limit is set
        // to 300.
        settings.write(
            QStringLiteral("[Installation]\nCustomerId=C42\nOwner=Hotel\nServerURL=http://127.0.0.1:%1\n"
                           "\n[DataModule]\nConfigTimeout=300\n")
                .arg(silent.serverPort())
                .toUtf8());
    }
    qputenv("VELMORA_DATA_DIR", folder.toUtf8());
    resetDataFolderForTesting();

    const QString downloadLine = QStringLiteral("Téléchargement de la configuration…");
    const QString cutLine =
        QStringLiteral("Téléchargement de la configuration interrompu : arrêt du programme.");
    // Same reading as the fixture's journal(), for a window the test did not build.
    const auto journal = [](TfrmMain *window) {
        window->logModel()->refresh();
        QStringList lines;
        for (int row = window->logModel()->rowCount() - 1; row >= 0; --row)
            lines << window->logModel()->index(row, LogViewModel::TextColumn).data().toString();
        return lines;
    };
    // The poll drives three steps: wait for the window and the waiting download, trigger "Sortie",
    // then click "Yes" on the question.
    enum class Step { WaitingForTheWindow, Answering, Leaving };
    Step step = Step::WaitingForTheWindow;
    bool shownWhileWaiting = false;
    QStringList linesWhileWaiting;
    bool gaveUp = false;
    QTimer poll;
    poll.setInterval(20);
    // Runs every 20 ms inside runWindow's own event loop; the window is the last TfrmMain among
    // the top-level widgets.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TfrmMain *window = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<TfrmMain *>(widget))
                window = found;
        if (step == Step::WaitingForTheWindow) {
            // The request has reached the server, which keeps it unanswered.
            if (!window || !silent.hasPendingConnections() || !journal(window).contains(downloadLine))
                return;
            // Records what a user would see at that moment: a visible window and a journal without
            // the cut line.
            shownWhileWaiting = window->isVisible();
            linesWhileWaiting = journal(window);
            step = Step::Answering;
            window->findChild<QAction *>(QStringLiteral("actExit"))->trigger();
        } else if (step == Step::Answering) {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                    step = Step::Leaving;
                    box->button(QMessageBox::Yes)->click();
                }
        }
    });
    // Far below the download's limit: a download that only its limit ends fails the test here.
    QTimer deadline;
    deadline.setSingleShot(true);
    // The fallback after 30 s: aborts every download and closes any window even if its save fails,
    // so runWindow returns and the test can report gaveUp.
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        gaveUp = true;
        // As a stop signal does: the download ends, whether a window was made or not.
        HttpClient::abortAll();
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<TfrmMain *>(widget))
                window->closeWithoutQuestion(TfrmMain::OnSaveFailure::CloseAnyway);
    });
    poll.start();
    deadline.start(30000);
    LaunchOptions options;
    InstanceGuard guard;
    // Runs the program's window start with its own event loop until it ends; the two timers above
    // act from inside that loop.
    EXPECT_EQ(runWindow(options, guard), 0);
    poll.stop();
    deadline.stop();
    // Clears the abort state so later HTTP clients in this process are not aborted.
    HttpClient::resetAbortForTesting();
    qunsetenv("VELMORA_DATA_DIR");
    resetDataFolderForTesting();
    // Deletes every connection still queued on the silent server; nextPendingConnection returns
    // nullptr once none is left.
    while (QTcpSocket *connection = silent.nextPendingConnection())
        delete connection;

    EXPECT_TRUE(shownWhileWaiting);
    EXPECT_FALSE(linesWhileWaiting.contains(cutLine)) << linesWhileWaiting.join('\n').toStdString();
    EXPECT_EQ(step, Step::Leaving);
    // Ending through the deadline means only the abort ended the program, not "Sortie".
    EXPECT_FALSE(gaveUp) << "the program did not end after Sortie";
    QStringList texts;
    {
        const QString name = QStringLiteral("window-start-log");
        {
            // Reads the program's log database directly, in its rowid order, since the window is
            // gone.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(folder + QStringLiteral("/Log/Log.db"));
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QStringLiteral("select Texte from Log order by rowid")));
            while (query.next())
                texts << query.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // The log must record the download cut by the exit, and end with the program's stop line.
    EXPECT_TRUE(texts.contains(cutLine)) << texts.join('\n').toStdString();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Arret du programme Velmora Tarvix - Version ")));
}

} // namespace
