/*
 * Implements EngineRunTest, a fixture parameterised by database engine, around an engine run
 * against the channel simulator. SetUp fixes the clock to the member now and builds the test
 * folder and its settings. It points the data folder there, runs start-up, adds two rooms and
 * trims the channel modules. It then makes a scheduler with automatic updates on and clears all
 * start-up traffic and log. The helpers write hotel rows to whichever database is in use. They
 * start scheduled or full runs, and count or read back what the simulator recorded.
 */
#include "EngineRunFixture.h"

#include "app/StartupSequence.h"
#include "common/ChannelSettings.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/IniFile.h"
#include "common/SaveFormStorage.h"
#include "database/TdtmDatabase.h"
#include "support/TestApplication.h"

#include <QFile>
#include <QRegularExpression>

namespace velmora::test {

using sim::ChannelSimulator;

// A fixed origin for the test clock: t(0) is 10:00:00 on 2026-12-12, and t(90) is 10:01:30 that
// day.
QDateTime EngineRunTest::t(int seconds) {
    return QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)).addSecs(seconds);
}

// Walks to the longer list's length. value(i) gives an empty string past the end, so a missing or
// extra line fails with its 1-based number.
void EngineRunTest::expectLines(const QStringList &actual, const QStringList &expected) {
    for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i)
        EXPECT_EQ(actual.value(i).toStdString(), expected.value(i).toStdString()) << "line " << i + 1;
}

// Non-SQLite engines run only when a test database is configured. Its Database.ini replaces the
// setup's one. BookingsFirst=0 is written only when bookingsFirst is false, together with any
// other DataModule keys. The data folder is re-resolved after VELMORA_DATA_DIR is set. logLine is
// connected before startUp so every line is captured; the log is cleared again at the end.
void EngineRunTest::SetUp() {
    if (GetParam() != Engine::SQLite && !postgresConfigured())
        GTEST_SKIP() << "VELMORA_TEST_PG is not set";
    ensureApplication();
    setClockForTesting([this] { return now; });
    setup = std::make_unique<ShellSetup>(simulator);
    if (GetParam() != Engine::SQLite) {
        database = std::make_unique<TestDatabase>(GetParam());
        QFile::remove(setup->folder + QStringLiteral("/Database.ini"));
        ASSERT_TRUE(QFile::copy(database->configFile(), setup->folder + QStringLiteral("/Database.ini")));
    }
    if (!bookingsFirst)
        dataModuleKeys.append({QStringLiteral("BookingsFirst"), QStringLiteral("0")});
    if (!dataModuleKeys.isEmpty()) {
        IniFile ini(setup->settingsFile());
        ASSERT_TRUE(ini.load());
        for (const auto &[key, value] : dataModuleKeys)
            ini.setValue(QStringLiteral("DataModule"), key, value);
        SaveFormStorage(ini);
    }
    qputenv("VELMORA_DATA_DIR", setup->folder.toUtf8());
    resetDataFolderForTesting();
    // Start-up downloads find two new bookings on AvailPro (A1, A2) and one on Chamonix-Resa (C1).
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId),
                          {200, {}, ShellSetup::bookings({{"A1", "Create"}, {"A2", "Create"}})});
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId),
                          {200, {}, ShellSetup::bookings({{"C1", "Create"}})});
    StartupSequence::run();
    QObject::connect(engine.get(), &velmora::Engine::logLine,
                     [this](const QDateTime &, const QString &text) { log << text; });
    start = engine->startUp();
    ASSERT_TRUE(start.logOpen);
    // After the start-up, whose identifier check would take the rooms for rows it did not number.
    for (int room : {1, 2})
        hotel(QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, "
                             "dtDebutValiditeChambre, dtFinValiditeChambre) values "
                             "(%1, '10%1', 'DBL', '2020-01-01 00:00:00', '2099-01-01 00:00:00')")
                  .arg(room));
    // Every channel sends room type text Type1 for one day, unoptimised, so the two DBL rooms
    // inserted above are what each upload counts.
    for (ChannelModuleSettings &channel : start.modules.channels) {
        channel.roomTypeText = QStringLiteral("Type1");
        channel.dayCount = 1;
        channel.optimised = false;
    }
    // Automatic updates switched on at t(0).
    looks = std::make_unique<RunScheduler>(posted, start.lastUpload);
    looks->stop();
    looks->setAutoUpdate(true);
    // Start-up requests and log lines are dropped, so tests see only what their own runs cause.
    simulator.clearRequests();
    log.clear();
}

void EngineRunTest::TearDown() {
    // Resets the clock and data folder after the engine is shut down, so the next test starts from
    // the real ones.
    engine->shutDown();
    setClockForTesting({});
    qunsetenv("VELMORA_DATA_DIR");
    resetDataFolderForTesting();
}

// SQL goes to the configured test database when there is one, and to the setup's SQLite hotel
// otherwise.
void EngineRunTest::hotel(const QString &sql) {
    if (database)
        database->exec(sql);
    else
        setup->sqlOnHotel(sql);
}

QVariant EngineRunTest::scalarOnHotel(const QString &sql) {
    return database ? database->scalar(sql) : QVariant(setup->selectOnHotel(sql).value(0));
}

void EngineRunTest::recordChange(int id, const char *kind, const QDateTime &when) {
    // Assumes t_Modification has three columns in this order. For example, recordChange(5,
    // "Create", t(0)) inserts (5, 'Create', '2026-12-12 10:00:00').
    hotel(QStringLiteral("insert into t_Modification values (%1, '%2', '%3')")
              .arg(id)
              .arg(QString::fromUtf8(kind), when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

// Marked as a scheduled run with automatic updates active, and carried out through the scheduler
// as it would be posted.
UpdateRunResult EngineRunTest::run(RunKind kind) {
    UpdateRunParameters parameters;
    parameters.kind = kind;
    parameters.scheduled = true;
    parameters.autoUpdateActive = true;
    parameters.modules = start.modules;
    return runAsPosted(*engine, *looks, parameters);
}

UpdateRunResult EngineRunTest::runFull() {
    UpdateRunParameters parameters;
    parameters.modules = start.modules;
    // A run with default parameters called straight on the engine. The test then waits up to 20 s
    // for its reports, and an expectation fails if they are not done.
    const UpdateRunResult result = engine->runUpdate(parameters);
    EXPECT_TRUE(engine->waitForReports(20000));
    return result;
}

int EngineRunTest::requestsTo(const QString &path) const {
    return static_cast<int>(simulator.requests(path).size());
}

int EngineRunTest::uploads() const {
    return requestsTo(ChannelSimulator::updateInventoryPath(ChamonixResaId)) +
           requestsTo(ChannelSimulator::updateInventoryPath(AvailProId));
}

int EngineRunTest::downloads() const {
    return requestsTo(ChannelSimulator::getBookingPath(ChamonixResaId)) +
           requestsTo(ChannelSimulator::getBookingPath(AvailProId));
}

int EngineRunTest::reports() const {
    return requestsTo(ChannelSimulator::reportPath());
}

// Every recorded path except reports and configuration, in the order the simulator received them.
QStringList EngineRunTest::channelRequests() const {
    QStringList paths;
    for (const sim::RecordedRequest &request : simulator.requests())
        if (request.path != ChannelSimulator::reportPath() && request.path != ChannelSimulator::configPath())
            paths << request.path;
    return paths;
}

// Reads the last upload to the channel: first the room element for the type (non-greedy, across
// newlines), then the availability for the ISO day inside it. A body with <room id="DBL"
// …><availability date="2026-12-12" quantity="3"…> gives 3. The result is -1 when there was no
// upload or no match.
int EngineRunTest::lastSent(const QString &channel, const QString &type, const QDate &day) const {
    const QList<sim::RecordedRequest> requests =
        simulator.requests(ChannelSimulator::updateInventoryPath(channel));
    if (requests.isEmpty())
        return -1;
    const QString body = QString::fromUtf8(requests.last().body);
    const QRegularExpression room(
        QStringLiteral("<room id=\"%1\"[^>]*>(.*?)</room>").arg(QRegularExpression::escape(type)),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression availability(
        QStringLiteral("<availability date=\"%1\" quantity=\"(\\d+)\"").arg(day.toString(Qt::ISODate)));
    const QRegularExpressionMatch inRoom = availability.match(room.match(body).captured(1));
    return inRoom.hasMatch() ? inRoom.captured(1).toInt() : -1;
}

QString EngineRunTest::databaseLine() const {
    // The log line expected to name the database in use.
    return QStringLiteral("Velmora Database : ") + dtmDatabase().DatabaseFullName();
}

} // namespace velmora::test
