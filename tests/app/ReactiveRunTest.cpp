#include "EngineRunFixture.h"

#include "app/DataFolderLock.h"
#include "app/RunScheduler.h"
#include "app/UpdateRun.h"
#include "common/ChannelSettings.h"
#include "common/DataFolder.h"

#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;
using DatabaseEngine = velmora::test::Engine;

namespace {

// The reactive runs on the engine, the hotel database on the engine of the parameter.
class ReactiveRunTest : public EngineRunTest {
protected:
    // A look's cycle: every channel's bookings, then every channel's upload.
    QStringList pushLines() const {
        return {UpdateRun::PushLine,
                databaseLine(),
                ChamonixStart,
                AvailProStart,
                ChamonixDone,
                AvailProDone,
                End};
    }
};

TEST_P(ReactiveRunTest, LookPushesOnlyAfterABookingChangeSinceTheLastUpload) {
    // Nothing recorded, or only before automatic updates were switched on, or of another kind:
    // the look leaves no trace.
    recordChange(1, "Création réservation", t(-1));
    recordChange(2, "Modification tarif", t(5));
    now = t(10);
    UpdateRunResult look = run(RunKind::Push);
    EXPECT_EQ(look.outcome, RunOutcome::Idle);
    EXPECT_EQ(look.errorText, QString());
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    EXPECT_EQ(uploads() + downloads() + reports(), 0);
    EXPECT_FALSE(looks->lastUpload().isValid());

    // A booking created at the very moment of the switch-on counts (at or after).
    recordChange(3, "Création réservation", t(0));
    now = t(20);
    look = run(RunKind::Push);
    EXPECT_NE(look.outcome, RunOutcome::Idle);
    EXPECT_EQ(look.kind, RunKind::Push);
    EXPECT_EQ(look.origin(), RunOrigin::ReactivePush);
    EXPECT_EQ(look.errorText, QString());
    expectLines(runLines(log), pushLines() + QStringList{Report});
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(ChamonixResaId)), 1);
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(AvailProId)), 1);
    // The cycle downloaded the bookings before it uploaded, and reports what it stored.
    EXPECT_EQ(downloads(), 2);
    EXPECT_EQ(reports(), 1);
    EXPECT_EQ(looks->lastUpload(), t(20));
    EXPECT_EQ(look.channel(AvailProId).counts, (BookingCounts{2, 0, 0}));

    // The next look compares with that upload, not with the switch-on.
    log.clear();
    simulator.clearRequests();
    now = t(30);
    look = run(RunKind::Push);
    EXPECT_EQ(look.outcome, RunOutcome::Idle);
    EXPECT_EQ(uploads(), 0);
    recordChange(4, "Suppression réservation", t(25));
    now = t(40);
    look = run(RunKind::Push);
    EXPECT_NE(look.outcome, RunOutcome::Idle);
    EXPECT_EQ(uploads(), 2);
    EXPECT_EQ(looks->lastUpload(), t(40));
}

TEST_P(ReactiveRunTest, RunInProgressDefersTheLookToTheNextOne) {
    recordChange(1, "Mise à jour réservation", t(5));
    now = t(10);
    DataFolderLock other(DataFolder() + QStringLiteral("UpdateRun.lock"));
    ASSERT_TRUE(other.tryLock());
    UpdateRunResult look = run(RunKind::Push);
    EXPECT_EQ(look.outcome, RunOutcome::Deferred);
    EXPECT_EQ(look.errorText, QString());
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    EXPECT_EQ(uploads(), 0);
    const UpdateRunResult pull = run(RunKind::Pull);
    EXPECT_EQ(pull.outcome, RunOutcome::Deferred);
    EXPECT_EQ(downloads() + reports(), 0);

    other.unlock();
    now = t(20);
    look = run(RunKind::Push);
    EXPECT_NE(look.outcome, RunOutcome::Deferred);
    expectLines(runLines(log), pushLines() + QStringList{Report});
    EXPECT_EQ(uploads(), 2);
}

TEST_P(ReactiveRunTest, StopEndsAPushAndSendsNothingMore) {
    recordChange(1, "Création réservation", t(5));
    now = t(10);
    engine->requestStop();
    const UpdateRunResult look = run(RunKind::Push);
    expectLines(runLines(log), {UpdateRun::PushLine, databaseLine(), UpdateRun::StoppedMessage, End});
    EXPECT_EQ(look.outcome, RunOutcome::Stopped);
    EXPECT_EQ(uploads() + downloads() + reports(), 0);
    // Not uploaded: the next look pushes the same change.
    EXPECT_FALSE(looks->lastUpload().isValid());
}

TEST_P(ReactiveRunTest, FailedLookSaysWhyAndPushesNothing) {
    hotel(QStringLiteral("drop table t_Modification"));
    now = t(10);
    const UpdateRunResult look = run(RunKind::Push);
    ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
    EXPECT_EQ(log[0], UpdateRun::LookFailedLine);
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("Erreur : "))) << log[1].toStdString();
    EXPECT_FALSE(look.succeeded());
    EXPECT_NE(look.outcome, RunOutcome::Idle);
    EXPECT_EQ(uploads() + downloads() + reports(), 0);
    EXPECT_FALSE(looks->lastUpload().isValid());

    // The looks that keep failing are not written again; once the table is back, the looks go
    // on and a change is pushed.
    log.clear();
    now = t(20);
    EXPECT_FALSE(run(RunKind::Push).succeeded());
    now = t(30);
    EXPECT_FALSE(run(RunKind::Push).succeeded());
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    hotel(QStringLiteral("create table t_Modification (IdModification integer not null primary key, "
                         "txtCategorieModification varchar(255), dtModification %1)")
              .arg(database ? QStringLiteral("timestamp") : QStringLiteral("text")));
    recordChange(1, "Création réservation", t(35));
    now = t(40);
    EXPECT_NE(run(RunKind::Push).outcome, RunOutcome::Idle);
    EXPECT_EQ(uploads(), 2);
}

// The headless service's scheduler, its timer, the settable clock and the engine together.
TEST_P(ReactiveRunTest, HeadlessLooksWithinTheDelayAndDefersWhileARunHoldsTheFolder) {
    FormSettings form;
    form.autoUpdate = true;
    form.reactive = true;
    form.reactiveDelay = 10;
    form.reactivePullSeconds = 60;
    QList<UpdateRunResult> results;
    QObject::connect(engine.get(), &velmora::Engine::runFinished,
                     [&results](const UpdateRunResult &result) { results << result; });
    RunScheduler scheduler(*engine, start.lastUpload);
    scheduler.holdSettings(form, start.modules);
    scheduler.setAutoUpdate(form.autoUpdate); // switched on at t(0)

    recordChange(1, "Création réservation", t(3));
    now = t(9);
    QTest::qWait(1300); // within the delay: no look
    EXPECT_TRUE(results.isEmpty());

    // The look at the delay's end finds another run in progress: it waits for the next look.
    DataFolderLock other(DataFolder() + QStringLiteral("UpdateRun.lock"));
    ASSERT_TRUE(other.tryLock());
    now = t(10);
    ASSERT_TRUE(QTest::qWaitFor([&results] { return !results.isEmpty(); }, 10000));
    EXPECT_EQ(results[0].outcome, RunOutcome::Deferred);
    other.unlock();
    now = t(19);
    QTest::qWait(1300);
    EXPECT_EQ(results.size(), 1);
    EXPECT_EQ(uploads(), 0);

    now = t(20);
    ASSERT_TRUE(QTest::qWaitFor([&results] { return results.size() == 2; }, 20000));
    EXPECT_EQ(results[1].kind, RunKind::Push);
    EXPECT_NE(results[1].outcome, RunOutcome::Idle);
    EXPECT_EQ(uploads(), 2);
    EXPECT_EQ(downloads(), 2); // the look's cycle downloads first

    // A minute after that download: a look (nothing new) and a pull, which stores a new booking
    // of each channel and so uploads too (the copies of the bookings already stored are ignored).
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId),
                          {200, {}, ShellSetup::bookings({{"A1", "Create"}, {"A5", "Create"}})});
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId),
                          {200, {}, ShellSetup::bookings({{"C2", "Create"}})});
    now = t(80);
    ASSERT_TRUE(QTest::qWaitFor([&results] { return results.size() == 4; }, 20000));
    scheduler.stop();
    EXPECT_EQ(results[2].outcome, RunOutcome::Idle);
    EXPECT_EQ(results[3].kind, RunKind::Pull);
    EXPECT_EQ(downloads(), 4);
    EXPECT_EQ(uploads(), 4);
    // No scheduled run: the schedule has no mode.
    EXPECT_FALSE(log.contains(QStringLiteral("Debut de la mise à jour")));
}

// One reactive cycle, whether a look or a pull starts it: every channel's bookings, then every
// channel's upload when the planning changed or the downloads stored a booking; the counter
// report only when there is something to report. The cases follow each other on one hotel.
TEST_P(ReactiveRunTest, CycleDownloadsThenUploadsWhenThePlanningOrTheBookingsChanged) {
    const QDate tonight = t(0).date();
    const QByteArray none = ShellSetup::bookings({});
    const QString failure = QStringLiteral("HTTP/1.1 500 Internal Server Error");
    const struct {
        const char *name;
        RunKind kind;
        bool planningChanged;            // a booking recorded in t_Modification since the last upload
        bool folderHeld;                 // another run holds the data folder
        sim::SimulatedResponse availPro; // the channels' GetBooking answers
        sim::SimulatedResponse chamonixResa;
        RunOutcome outcome;
        QStringList lines;
        int downloads, uploads;
        QString report;  // the counter report's query; empty: none sent
        int sentTonight; // DBL tonight (two rooms) in each channel's upload; -1: no upload
    } cases[] = {
        {"a look without a change",
         RunKind::Push,
         false,
         false,
         {200, {}, none},
         {200, {}, none},
         RunOutcome::Idle,
         {},
         0,
         0,
         {},
         -1},
        {"a look with a change",
         RunKind::Push,
         true,
         false,
         {200, {}, none},
         {200, {}, none},
         RunOutcome::Succeeded,
         {UpdateRun::PushLine, databaseLine(), ChamonixStart, AvailProStart, ChamonixDone, AvailProDone, End},
         2,
         2,
         {},
         2},
        {"a pull that stores a booking",
         RunKind::Pull,
         false,
         false,
         {200, {}, ShellSetup::roomBookings({"A7"}, "DBL", tonight)},
         {200, {}, none},
         RunOutcome::Succeeded,
         {UpdateRun::PullLine, databaseLine(), ChamonixStart, AvailProStart, UpdateRun::NewBookingsLine,
          ChamonixDone, AvailProDone, End, Report},
         2,
         2,
         ReportOf + "CREATED=1&MODIFIED=0&CANCELLED=0&ERROR=",
         1},
        {"a pull that stores nothing",
         RunKind::Pull,
         false,
         false,
         {200, {}, none},
         {200, {}, none},
         RunOutcome::Succeeded,
         {UpdateRun::PullLine, databaseLine(), ChamonixStart, AvailProStart, ChamonixDone, AvailProDone, End},
         2,
         0,
         {},
         -1},
        {"a pull whose download fails",
         RunKind::Pull,
         false,
         false,
         {500, {}, "boom"},
         {200, {}, none},
         RunOutcome::Failed,
         {UpdateRun::PullLine, databaseLine(), ChamonixStart, AvailProStart,
          QStringLiteral("Erreur lors de la mise à jour du module AvailPro"),
          QStringLiteral("Erreur : AVAILPRO : ") + failure, ChamonixDone, End, Report},
         2,
         0,
         ReportOf + "CREATED=0&MODIFIED=0&CANCELLED=0&ERROR="
                    "AVAILPRO%20%3A%20HTTP/1.1%20500%20Internal%20Server%20Error%3B%20",
         -1},
        {"a pull during a run",
         RunKind::Pull,
         false,
         true,
         {200, {}, ShellSetup::roomBookings({"A8"}, "DBL", tonight)},
         {200, {}, none},
         RunOutcome::Deferred,
         {},
         0,
         0,
         {},
         -1},
    };
    int seconds = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seconds += 100;
        if (c.planningChanged)
            recordChange(seconds, "Création réservation", t(seconds - 5));
        now = t(seconds);
        simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), c.availPro);
        simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), c.chamonixResa);
        simulator.clearRequests();
        log.clear();
        DataFolderLock other(DataFolder() + QStringLiteral("UpdateRun.lock"));
        if (c.folderHeld) {
            ASSERT_TRUE(other.tryLock());
        }
        const UpdateRunResult result = run(c.kind);
        other.unlock();

        EXPECT_EQ(result.outcome, c.outcome);
        expectLines(runLines(log), c.lines);
        EXPECT_EQ(downloads(), c.downloads);
        EXPECT_EQ(uploads(), c.uploads);
        QStringList sent;
        for (const sim::RecordedRequest &request : simulator.requests(ChannelSimulator::reportPath()))
            sent << request.query;
        EXPECT_EQ(sent, c.report.isEmpty() ? QStringList{} : QStringList{c.report});
        // The booking AvailPro sold is held back in its own upload and in Chamonix-Resa's.
        EXPECT_EQ(lastSent(ChamonixResaId, QStringLiteral("DBL"), tonight), c.sentTonight);
        EXPECT_EQ(lastSent(AvailProId, QStringLiteral("DBL"), tonight), c.sentTonight);
        // Every download (side by side: in either order) before any upload.
        QStringList order;
        QStringList requests = channelRequests();
        if (c.downloads > 0) {
            order << ChannelSimulator::getBookingPath(AvailProId)
                  << ChannelSimulator::getBookingPath(ChamonixResaId);
            std::sort(order.begin(), order.end());
            if (requests.size() >= 2)
                std::sort(requests.begin(), requests.begin() + 2);
        }
        if (c.uploads > 0)
            order << ChannelSimulator::updateInventoryPath(ChamonixResaId)
                  << ChannelSimulator::updateInventoryPath(AvailProId);
        EXPECT_EQ(requests, order);
    }
    // The deferred pull stored nothing: A7 is the only booking.
    EXPECT_EQ(scalarOnHotel(QStringLiteral("select count(*) from t_SejourInternet")).toInt(), 1);
}

// A pull stopped after it stored a booking sent no counter report: the maker never counted it.
TEST_P(ReactiveRunTest, StoppedPullReportsWhatItStored) {
    now = t(100);
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId),
                          {200, {}, ShellSetup::roomBookings({"A7"}, "DBL", t(0).date())});
    sim::SimulatedResponse stuck;
    stuck.delayMs = 60000;
    simulator.setResponse(ChannelSimulator::updateInventoryPath(ChamonixResaId), stuck);
    simulator.clearRequests();
    // The stop comes while the first upload is under way, after both downloads.
    std::thread stopper([this] {
        if (simulator.waitForRequests(ChannelSimulator::updateInventoryPath(ChamonixResaId), 1, 30000)) {
            engine->requestStop();
            engine->abortTransfers();
        }
    });
    const UpdateRunResult result = run(RunKind::Pull);
    stopper.join();
    engine->clearStop();

    EXPECT_EQ(result.outcome, RunOutcome::Stopped);
    QStringList sent;
    for (const sim::RecordedRequest &request : simulator.requests(ChannelSimulator::reportPath()))
        sent << request.query;
    // The report says the run was stopped, as it says a failure.
    EXPECT_EQ(sent, QStringList{ReportOf + "CREATED=1&MODIFIED=0&CANCELLED=0&ERROR=Mise%20%C3%A0%20jour%20"
                                           "interrompue%20%C3%A0%20la%20demande%20de%20l'utilisateur%3B%20"});
}

// AvailPro refusing its uploads after one planning change made every look a full cycle: an
// upload to both channels and a counter report each time. Chamonix-Resa keeps its own reference
// and gets the change once; AvailPro is tried again after its wait; a cycle that only repeats
// its failure sends no report.
TEST_P(ReactiveRunTest, FailingChannelIsTriedAgainAfterItsWaitAndItsRepeatsAreNotReported) {
    simulator.queueResponses(ChannelSimulator::updateInventoryPath(AvailProId),
                             {{500, {}, "busy"}, {500, {}, "busy"}});
    recordChange(1, "Création réservation", t(5));
    const struct {
        int at;
        RunOutcome outcome;
        int availProUploads; // so far
        int chamonixUploads;
        int reports;
    } cases[] = {
        {10, RunOutcome::Failed, 1, 1, 1}, // the change; AvailPro fails: reported
        {12, RunOutcome::Idle, 1, 1, 1},   // Chamonix-Resa has it; AvailPro waits 30 s
        {38, RunOutcome::Idle, 1, 1, 1},
        {40, RunOutcome::Failed, 2, 1, 1},     // tried again, fails again: not reported
        {98, RunOutcome::Idle, 2, 1, 1},       // waits 1 minute
        {100, RunOutcome::Succeeded, 3, 1, 1}, // goes through; nothing new to report
        {102, RunOutcome::Idle, 3, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at);
        now = t(c.at);
        const UpdateRunResult look = run(RunKind::Push);
        EXPECT_EQ(look.outcome, c.outcome);
        EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(AvailProId)), c.availProUploads);
        EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(ChamonixResaId)), c.chamonixUploads);
        EXPECT_EQ(reports(), c.reports);
    }
    EXPECT_EQ(looks->nextAttempt(AvailProId), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Engines, ReactiveRunTest,
                         ::testing::Values(DatabaseEngine::SQLite, DatabaseEngine::PostgreSQL),
                         engineTestName);

} // namespace
