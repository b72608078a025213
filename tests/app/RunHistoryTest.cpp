#include "SchedulerFakes.h"
#include "ShellTestSetup.h"

#include "app/Engine.h"
#include "app/RunScheduler.h"
#include "app/StartupSequence.h"
#include "app/UpdateRun.h"
#include "common/ChannelSettings.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "log/RunHistory.h"
#include "support/TestApplication.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;

namespace {

// 2026-12-12 10:00:00 plus some seconds: the moments of the settable clock, so every date of a
// row is known in advance.
QDateTime clockAt(int seconds) {
    return QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)).addSecs(seconds);
}

// The counts an upload carries, as the channel receives them.
int countsSent(const QByteArray &body) {
    return static_cast<int>(body.count("<availability "));
}

std::string describe(const RunRecord &record) {
    return QStringLiteral("{%1 %2 %3 %4-%5 up=%6 down=%7 sent=%8 counts=%9/%10/%11/%12 error=\"%13\"}")
               .arg(record.runStart.toString(Qt::ISODateWithMs), record.channel, runOriginName(record.origin),
                    record.start.toString(Qt::ISODateWithMs), record.end.toString(Qt::ISODateWithMs))
               .arg(record.uploaded)
               .arg(record.downloaded)
               .arg(record.availabilitiesSent)
               .arg(record.counts.created)
               .arg(record.counts.modified)
               .arg(record.counts.cancelled)
               .arg(record.counts.overbookingAlerts)
               .arg(record.errorText)
               .toStdString() +
           (record.stopped ? " stopped" : "") + (record.upToDate ? " up-to-date" : "") +
           " kind=" + failureKindName(record.failureKind).toStdString();
}

void expectRecords(const QList<RunRecord> &actual, const QList<RunRecord> &expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "row " << i + 1 << "\n  actual   " << describe(actual[i])
                                          << "\n  expected " << describe(expected[i]);
}

RunRecord row(const QDateTime &runStart, const QString &channel, RunOrigin origin, bool uploaded,
              bool downloaded, int sent, BookingCounts counts, const QString &error = {},
              FailureKind kind = FailureKind::Other) {
    RunRecord record;
    record.runStart = record.start = record.end = runStart;
    record.channel = channel;
    record.origin = origin;
    record.uploaded = uploaded;
    record.downloaded = downloaded;
    record.availabilitiesSent = sent;
    record.counts = counts;
    record.errorText = error;
    record.failureKind = kind;
    return record;
}

RunRecord stoppedRow(const QDateTime &runStart, const QString &channel, bool uploaded, bool downloaded,
                     int sent, BookingCounts counts) {
    RunRecord record = row(runStart, channel, RunOrigin::Manual, uploaded, downloaded, sent, counts);
    record.stopped = true;
    return record;
}

// The engine on the test's thread, on a SQLite hotel whose channels are the simulator; the
// clock stands still at `now`, so a row's dates are the run's.
class RunHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        setClockForTesting([this] { return now; });
        setup = std::make_unique<ShellSetup>(simulator);
        qputenv("VELMORA_DATA_DIR", setup->folder.toUtf8());
        resetDataFolderForTesting();
        setup->serveKnownBookings();
        // Two room types of the first column and three calendar days from the clock's date.
        setup->sqlOnHotel(QStringLiteral(
            "insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, dtDebutValiditeChambre, "
            "dtFinValiditeChambre) values (1, '101', 'DBL', '2020-01-01 00:00:00', '2030-01-01 00:00:00'), "
            "(2, '102', 'DBL', '2020-01-01 00:00:00', '2030-01-01 00:00:00'), "
            "(3, '103', 'SGL', '2020-01-01 00:00:00', '2030-01-01 00:00:00')"));
        setup->sqlOnHotel(QStringLiteral("insert into t_Calendrier (dtDate) values ('2026-12-12 00:00:00'), "
                                         "('2026-12-13 00:00:00'), ('2026-12-14 00:00:00')"));
        // The identifiers above are taken; both channels upload the first type column, 3 days.
        setup->sqlOnHotel(QStringLiteral("update t_Sequence set IdSequence = 3"));
        QFile settings(setup->settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::Append));
        settings.write("cbxAvailProTypeChambre_Text=Type1\ncbxChamonixResaTypeChambre_Text=Type1\n"
                       "edtAvailProNbJour_Value=3\nedtChamonixResaNbJour_Value=3\n");
        settings.close();
        startEngine();
        looks->setAutoUpdate(true); // at clockAt(0)
    }
    void TearDown() override {
        engine->shutDown();
        setClockForTesting({});
        qunsetenv("VELMORA_DATA_DIR");
        resetDataFolderForTesting();
    }
    void startEngine() {
        StartupSequence::run();
        engine = std::make_unique<velmora::Engine>();
        QObject::connect(engine.get(), &velmora::Engine::logLine,
                         [this](const QDateTime &, const QString &text) { log << text; });
        start = engine->startUp();
        ASSERT_TRUE(start.logOpen);
        looks = std::make_unique<RunScheduler>(posted, start.lastUpload);
        looks->stop();
        simulator.clearRequests();
        log.clear();
    }

    UpdateRunResult run(RunKind kind, bool simulation = false) {
        UpdateRunParameters parameters;
        parameters.kind = kind;
        parameters.simulation = simulation;
        parameters.modules = start.modules;
        return runAsPosted(*engine, *looks, parameters);
    }
    QString logFile() const { return DataFolder() + QStringLiteral("./Log/Log.db"); }
    QList<RunRecord> history(int runs = 10) const { return RunHistoryReader(logFile()).lastRuns(runs); }
    // The counts of the last upload the simulator received for a channel.
    int sentTo(const QString &channel) const {
        const QList<sim::RecordedRequest> requests =
            simulator.requests(ChannelSimulator::updateInventoryPath(channel));
        return requests.isEmpty() ? 0 : countsSent(requests.last().body);
    }
    void recordChange(int id, const QDateTime &when) {
        setup->sqlOnHotel(
            QStringLiteral("insert into t_Modification values (%1, 'Création réservation', '%2')")
                .arg(id)
                .arg(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    }

    QDateTime now = clockAt(0);
    ChannelSimulator simulator;
    std::unique_ptr<ShellSetup> setup;
    std::unique_ptr<velmora::Engine> engine;
    EngineStart start;
    QStringList log;
    // The looks' reference, as the program's scheduler keeps it; it posts nothing itself: the
    // test runs the engine.
    RecordedRuns posted;
    std::unique_ptr<RunScheduler> looks;
};

// The upload of the fixture's hotel: 2 room types x 3 calendar days.
constexpr int HotelCounts = 6;

TEST_F(RunHistoryTest, GoodRunWritesOneRowPerChannelInTheTablesOrder) {
    now = clockAt(100);
    const UpdateRunResult result = run(RunKind::Full);
    ASSERT_EQ(result.errorText, QString());
    EXPECT_EQ(sentTo(ChamonixResaId), HotelCounts);
    EXPECT_EQ(sentTo(AvailProId), HotelCounts);
    const RunRecord chamonix =
        row(clockAt(100), ChamonixResaId, RunOrigin::Manual, true, true, HotelCounts, {1, 0, 0, 0});
    const RunRecord availPro =
        row(clockAt(100), AvailProId, RunOrigin::Manual, true, true, HotelCounts, {2, 1, 1, 0});
    expectRecords(history(), {chamonix, availPro});
    // The front ends get the same rows without reading the history.
    expectRecords({result.channel(ChamonixResaId).record, result.channel(AvailProId).record},
                  {chamonix, availPro});
}

TEST_F(RunHistoryTest, FailingChannelKeepsItsErrorAndTheOtherItsWork) {
    simulator.setResponse(ChannelSimulator::updateInventoryPath(ChamonixResaId), {500, {}, "boom"});
    now = clockAt(100);
    const UpdateRunResult result = run(RunKind::Full);
    EXPECT_FALSE(result.succeeded());
    // Its bookings came before its upload failed.
    expectRecords(history(),
                  {row(clockAt(100), ChamonixResaId, RunOrigin::Manual, false, true, 0, {1, 0, 0, 0},
                       QStringLiteral("HTTP/1.1 500 Internal Server Error"), FailureKind::ServerError),
                   row(clockAt(100), AvailProId, RunOrigin::Manual, true, true, HotelCounts, {2, 1, 1, 0})});
}

TEST_F(RunHistoryTest, StoppedRunTellsEveryTickedChannelItWasCutShort) {
    // Stopped during Chamonix-Resa's upload, its last step, after both downloads: its row is whole,
    // AvailPro's keeps its bookings and says the stop.
    sim::SimulatedResponse slow;
    slow.delayMs = 700;
    slow.body = "<message><success/></message>";
    simulator.queueResponses(ChannelSimulator::updateInventoryPath(ChamonixResaId), {slow});
    std::thread stopper([this] {
        if (simulator.waitForRequests(ChannelSimulator::updateInventoryPath(ChamonixResaId), 1, 10000))
            engine->requestStop();
    });
    now = clockAt(100);
    const UpdateRunResult stopped = run(RunKind::Full);
    stopper.join();
    ASSERT_EQ(stopped.outcome, RunOutcome::Stopped);
    expectRecords(history(), {row(clockAt(100), ChamonixResaId, RunOrigin::Manual, true, true, HotelCounts,
                                  {1, 0, 0, 0}),
                              stoppedRow(clockAt(100), AvailProId, false, true, 0, {2, 1, 1, 0})});

    // Stopped before any channel: both rows say so; the newest run comes first.
    engine->clearStop();
    engine->requestStop();
    now = clockAt(200);
    ASSERT_EQ(run(RunKind::Full).outcome, RunOutcome::Stopped);
    const QList<RunRecord> rows = history();
    ASSERT_EQ(rows.size(), 4);
    expectRecords(rows.mid(0, 2), {stoppedRow(clockAt(200), ChamonixResaId, false, false, 0, {}),
                                   stoppedRow(clockAt(200), AvailProId, false, false, 0, {})});
}

// A stop signal cuts the transfer before the run is asked to stop: the cut exchange is the stop's,
// not a failure of the channel.
TEST_F(RunHistoryTest, TransferCutByAStopIsNoFailure) {
    sim::SimulatedResponse stuck;
    stuck.delayMs = 30000;
    // Both downloads go side by side and stay under way until the cut.
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), stuck);
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), stuck);
    std::thread stopper([this] {
        if (simulator.waitForRequests(ChannelSimulator::getBookingPath(AvailProId), 1, 10000) &&
            simulator.waitForRequests(ChannelSimulator::getBookingPath(ChamonixResaId), 1, 10000))
            engine->abortTransfers();
    });
    now = clockAt(100);
    const UpdateRunResult stopped = run(RunKind::Full);
    stopper.join();
    EXPECT_EQ(stopped.outcome, RunOutcome::Stopped);
    EXPECT_EQ(stopped.errorText, UpdateRun::StoppedMessage + QStringLiteral("; "));
    EXPECT_FALSE(log.contains(QStringLiteral("Erreur lors de la mise à jour du module AvailPro")))
        << log.join('\n').toStdString();
    // Neither channel downloaded nor uploaded; both rows say the stop, in the channels' order.
    expectRecords(history(), {stoppedRow(clockAt(100), ChamonixResaId, false, false, 0, {}),
                              stoppedRow(clockAt(100), AvailProId, false, false, 0, {})});
}

// Rows written before stops had a column of their own read as stops, with their other failures.
TEST(RunHistoryFile, EarlierRowsOfAStopReadAsStopped) {
    ensureApplication();
    const QString file = makeTempFolder() + QStringLiteral("/Log.db");
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier-history"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral(
            "CREATE TABLE RunHistory (Id INTEGER PRIMARY KEY, RunStart TEXT NOT NULL, Channel TEXT NOT NULL, "
            "Kind TEXT NOT NULL, StartDate TEXT NOT NULL, EndDate TEXT NOT NULL, Uploaded INTEGER NOT NULL, "
            "Downloaded INTEGER NOT NULL, AvailabilitiesSent INTEGER NOT NULL, Created INTEGER NOT NULL, "
            "Modified INTEGER NOT NULL, Cancelled INTEGER NOT NULL, OverbookingAlerts INTEGER NOT NULL, "
            "ErrorText TEXT NOT NULL)")));
        for (const char *error :
             {"Transfert interrompu : arrêt du programme.; Mise à jour interrompue à la demande de "
              "l'utilisateur",
              "HTTP/1.1 500 Internal Server Error; Mise à jour interrompue à la demande de l'utilisateur",
              "HTTP/1.1 500 Internal Server Error", ""})
            ASSERT_TRUE(
                query.exec(QStringLiteral("INSERT INTO RunHistory (RunStart, Channel, Kind, StartDate, "
                                          "EndDate, Uploaded, Downloaded, AvailabilitiesSent, Created, "
                                          "Modified, Cancelled, OverbookingAlerts, ErrorText) VALUES "
                                          "('2026-12-12 10:00:00.000', 'AVAILPRO', 'manual', "
                                          "'2026-12-12 10:00:00.000', '2026-12-12 10:00:00.000', 0, 1, 0, "
                                          "0, 0, 0, 0, '%1')")
                               .arg(QString::fromUtf8(error).replace("'", "''"))));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("earlier-history"));

    const auto expectRows = [](const QList<RunRecord> &rows) {
        ASSERT_EQ(rows.size(), 4);
        const QList<QPair<bool, QString>> expected{
            {true, QString()},
            {true, QStringLiteral("HTTP/1.1 500 Internal Server Error")},
            {false, QStringLiteral("HTTP/1.1 500 Internal Server Error")},
            {false, QString()}};
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].stopped, expected[i].first) << "row " << i + 1;
            EXPECT_EQ(rows[i].errorText, expected[i].second) << "row " << i + 1;
            EXPECT_EQ(rows[i].failureKind, FailureKind::Other) << "row " << i + 1;
        }
    };
    // Read as it is, then once the writer of this version has opened it.
    expectRows(RunHistoryReader(file).lastRuns(1));
    {
        RunHistory writer;
        writer.open(file);
    }
    expectRows(RunHistoryReader(file).lastRuns(1));
}

// A file of the version before failure kinds: its stops still read as stops, and once this
// version's writer has opened it, a failure keeps its kind.
TEST(RunHistoryFile, PreviousVersionKeepsItsStopsAndTakesKinds) {
    ensureApplication();
    const QString file = makeTempFolder() + QStringLiteral("/Log.db");
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("previous-history"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral(
            "CREATE TABLE RunHistory (Id INTEGER PRIMARY KEY, RunStart TEXT NOT NULL, Channel TEXT NOT NULL, "
            "Kind TEXT NOT NULL, StartDate TEXT NOT NULL, EndDate TEXT NOT NULL, Uploaded INTEGER NOT NULL, "
            "Downloaded INTEGER NOT NULL, AvailabilitiesSent INTEGER NOT NULL, Created INTEGER NOT NULL, "
            "Modified INTEGER NOT NULL, Cancelled INTEGER NOT NULL, OverbookingAlerts INTEGER NOT NULL, "
            "ErrorText TEXT NOT NULL, Stopped INTEGER NOT NULL DEFAULT 0, UpToDate INTEGER NOT NULL DEFAULT "
            "0)")));
        ASSERT_TRUE(query.exec(QStringLiteral(
            "INSERT INTO RunHistory (RunStart, Channel, Kind, StartDate, EndDate, Uploaded, Downloaded, "
            "AvailabilitiesSent, Created, Modified, Cancelled, OverbookingAlerts, ErrorText, Stopped, "
            "UpToDate) "
            "VALUES ('2026-12-12 10:00:00.000Z', 'AVAILPRO', 'manual', '2026-12-12 10:00:00.000Z', "
            "'2026-12-12 10:00:00.000Z', 0, 1, 0, 0, 0, 0, 0, '', 1, 0)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("previous-history"));
    ASSERT_EQ(RunHistoryReader(file).lastRuns(1).size(), 1);
    EXPECT_TRUE(RunHistoryReader(file).lastRuns(1).first().stopped);

    RunRecord failed;
    failed.runStart = failed.start = failed.end = QDateTime(QDate(2026, 12, 13), QTime(9, 0));
    failed.channel = AvailProId;
    failed.errorText = QStringLiteral("Délai dépassé");
    failed.failureKind = FailureKind::Timeout;
    {
        RunHistory writer;
        writer.open(file);
        writer.append(failed);
    }
    const QList<RunRecord> rows = RunHistoryReader(file).lastRuns(2);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].failureKind, FailureKind::Timeout);
    EXPECT_EQ(rows[0].errorText, QStringLiteral("Délai dépassé"));
    EXPECT_TRUE(rows[1].stopped);
    EXPECT_EQ(rows[1].failureKind, FailureKind::Other);
}

TEST_F(RunHistoryTest, SimulationIsRecordedAsSuchAndIsNoUpload) {
    now = clockAt(100);
    ASSERT_EQ(run(RunKind::Full, true).errorText, QString());
    // Written to the simulation files, nothing sent, nothing downloaded for real.
    EXPECT_TRUE(simulator.requests(ChannelSimulator::updateInventoryPath(AvailProId)).isEmpty());
    expectRecords(history(),
                  {row(clockAt(100), ChamonixResaId, RunOrigin::Simulation, true, true, HotelCounts, {}),
                   row(clockAt(100), AvailProId, RunOrigin::Simulation, true, true, HotelCounts, {})});
}

TEST_F(RunHistoryTest, ReactiveRunsAreRecordedWithTheirKind) {
    recordChange(1, clockAt(5));
    now = clockAt(10);
    ASSERT_NE(run(RunKind::Push).outcome, RunOutcome::Idle);
    now = clockAt(20);
    ASSERT_EQ(run(RunKind::Push).outcome, RunOutcome::Idle); // an idle look leaves no row
    // New versions of the bookings, which the pull stores (copies of the stored ones it would
    // ignore).
    simulator.setResponse(
        ChannelSimulator::getBookingPath(AvailProId),
        {200,
         {},
         ShellSetup::bookings({{"A5", "Create"}, {"A6", "Create"}, {"A7", "Modify"}, {"A8", "Cancel"}})});
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId),
                          {200, {}, ShellSetup::bookings({{"C2", "Create"}})});
    now = clockAt(30);
    ASSERT_EQ(run(RunKind::Pull).errorText, QString());
    // Each cycle downloads, then uploads: the look because the planning changed, the pull
    // because it stored bookings.
    expectRecords(
        history(),
        {row(clockAt(30), ChamonixResaId, RunOrigin::ReactivePull, true, true, HotelCounts, {1, 0, 0, 0}),
         row(clockAt(30), AvailProId, RunOrigin::ReactivePull, true, true, HotelCounts, {2, 1, 1, 0}),
         row(clockAt(10), ChamonixResaId, RunOrigin::ReactivePush, true, true, HotelCounts, {1, 0, 0, 0}),
         row(clockAt(10), AvailProId, RunOrigin::ReactivePush, true, true, HotelCounts, {2, 1, 1, 0})});
}

// A pull that stores nothing sends nothing: the channels still hold current availabilities, which
// monitoring must tell from an upload that never came.
TEST_F(RunHistoryTest, RunWithNothingNewToSendMarksItsChannelsUpToDate) {
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), {200, {}, ShellSetup::bookings({})});
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId),
                          {200, {}, ShellSetup::bookings({})});
    now = clockAt(20);
    ASSERT_EQ(run(RunKind::Pull).errorText, QString());
    RunRecord chamonix = row(clockAt(20), ChamonixResaId, RunOrigin::ReactivePull, false, true, 0, {});
    RunRecord availPro = row(clockAt(20), AvailProId, RunOrigin::ReactivePull, false, true, 0, {});
    chamonix.upToDate = availPro.upToDate = true;
    expectRecords(history(), {chamonix, availPro});
}

TEST_F(RunHistoryTest, StartTakesTheLastRealUploadAsTheLooksReference) {
    recordChange(1, clockAt(5));
    now = clockAt(10);
    ASSERT_NE(run(RunKind::Push).outcome, RunOutcome::Idle);
    // Neither a pull that stores nothing (so uploads nothing) nor a simulation is an upload to
    // the channels.
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), {200, {}, ShellSetup::bookings({})});
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId),
                          {200, {}, ShellSetup::bookings({})});
    now = clockAt(20);
    ASSERT_EQ(run(RunKind::Pull).errorText, QString());
    now = clockAt(30);
    ASSERT_EQ(run(RunKind::Full, true).errorText, QString());

    // Stopped; a booking changes meanwhile; started again, automatic updates come on at clockAt(60).
    engine->shutDown();
    recordChange(2, clockAt(40));
    now = clockAt(50);
    startEngine();
    EXPECT_EQ(looks->lastUpload(), clockAt(10));
    now = clockAt(60);
    looks->setAutoUpdate(true);
    now = clockAt(70);
    const UpdateRunResult look = run(RunKind::Push);
    EXPECT_NE(look.outcome, RunOutcome::Idle) << "the change made while the program was stopped is pushed";
    EXPECT_EQ(simulator.requests(ChannelSimulator::updateInventoryPath(AvailProId)).size(), 1);
    EXPECT_EQ(looks->lastUpload(), clockAt(70));
}

TEST_F(RunHistoryTest, FreshHistoryGivesTheLooksNoReference) {
    EXPECT_FALSE(looks->lastUpload().isValid());
    // A failed upload is no reference either.
    simulator.setResponse(ChannelSimulator::updateInventoryPath(AvailProId), {500, {}, "boom"});
    recordChange(1, clockAt(5));
    now = clockAt(10);
    ASSERT_FALSE(run(RunKind::Push).succeeded());
    engine->shutDown();
    startEngine();
    EXPECT_FALSE(looks->lastUpload().isValid());
}

TEST_F(RunHistoryTest, HistoryIsPurgedWithTheLog) {
    // Log_PurgeDelay is 6 days by default: the run of 7 days ago goes, the one of 5 days ago stays.
    now = clockAt(0).addDays(-7);
    ASSERT_EQ(run(RunKind::Pull).errorText, QString());
    now = clockAt(0).addDays(-5);
    ASSERT_EQ(run(RunKind::Pull).errorText, QString());
    now = clockAt(0);
    ASSERT_EQ(run(RunKind::Full).errorText, QString());
    QStringList starts;
    for (const RunRecord &record : history())
        starts << record.runStart.toString(Qt::ISODate);
    EXPECT_EQ(starts, (QStringList{"2026-12-12T10:00:00", "2026-12-12T10:00:00", "2026-12-07T10:00:00",
                                   "2026-12-07T10:00:00"}));
}

TEST_F(RunHistoryTest, RowThatCannotBeWrittenIsLoggedAndTheRunGoesOn) {
    {
        // Another program replaced the table with one the rows do not fit.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("spoiler"));
        db.setDatabaseName(logFile());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("drop table RunHistory")));
        ASSERT_TRUE(query.exec(QStringLiteral("create table RunHistory (Other text)")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("spoiler"));
    now = clockAt(100);
    const UpdateRunResult result = run(RunKind::Full);
    EXPECT_EQ(result.errorText, QString());
    EXPECT_EQ(
        log.filter(QStringLiteral("Erreur lors de l'écriture de l'historique des mises à jour : ")).size(), 2)
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Mise à jour du module AvailPro terminée avec succès")));
}

} // namespace
