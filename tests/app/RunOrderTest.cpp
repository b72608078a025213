#include "EngineRunFixture.h"

#include "app/UpdateRun.h"
#include "common/ChannelSettings.h"
#include "support/PromisedTime.h"

#include <QElapsedTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;
using DatabaseEngine = velmora::test::Engine;

namespace {

const QString Disabled = QStringLiteral("Mises à jour automatiques désactivées");
const QString AvailProFailed = QStringLiteral("Erreur lors de la mise à jour du module AvailPro");
const QString Failure500 = QStringLiteral("HTTP/1.1 500 Internal Server Error");
const QString Failure503 = QStringLiteral("HTTP/1.1 503 Service Unavailable");

// The channels' own lines of one step, as the operation log holds them (one day of DBL sent).
QStringList chamonixDownload() {
    return {QStringLiteral("CHAMONIX-RESA : début de récupération des réservations."),
            QStringLiteral("CHAMONIX-RESA : récupération des réservations en cours..."),
            QStringLiteral("CHAMONIX-RESA : aucune nouvelle réservation trouvée"),
            QStringLiteral("CHAMONIX-RESA : fin de récupération des réservations.")};
}
QStringList availProDownload() {
    return {QStringLiteral("AVAILPRO : début de récupération des réservations."),
            QStringLiteral("AVAILPRO : récupération des réservations en cours..."),
            QStringLiteral("AVAILPRO : 1 réservation(s) récupérée(s)."),
            QStringLiteral("AVAILPRO : fin de récupération des réservations.")};
}
// The requests of a run whose downloads go side by side: both downloads, in whichever order they
// arrived, then the uploads in the plan's order.
QStringList downloadsSideBySide(QStringList requests) {
    if (requests.size() >= 2)
        std::sort(requests.begin(), requests.begin() + 2);
    return requests;
}
QStringList bothDownloads() {
    QStringList downloads{ChannelSimulator::getBookingPath(ChamonixResaId),
                          ChannelSimulator::getBookingPath(AvailProId)};
    std::sort(downloads.begin(), downloads.end());
    return downloads;
}

// `heldBack`: the upload deducted AvailPro's booking.
QStringList upload(const QString &channel, bool heldBack) {
    QStringList lines{channel +
                      QStringLiteral(" : début de mise à jour des disponibilités sur 1 jour(s) avec "
                                     "type 1.")};
    if (heldBack)
        lines << channel +
                     QStringLiteral(" : 1 réservation(s) internet en attente déduite(s) des disponibilités.");
    return lines +
           QStringList{channel + QStringLiteral(" : envoi des disponibilités en cours..."),
                       channel + QStringLiteral(" : 1 disponibilité(s) mise(s) à jour avec succès."),
                       channel + QStringLiteral(" : fin de mise à jour des disponibilités sur 1 jour(s) "
                                                "avec type 1.")};
}

// Full runs on the engine, the hotel database on the engine of the parameter, BookingsFirst
// as by default. The hotel has two DBL rooms; AvailPro sells one of them tonight.
class RunOrderTest : public EngineRunTest {
protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        tonight = t(0).date();
        simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId),
                              {200, {}, ShellSetup::roomBookings({"A7"}, "DBL", tonight)});
        simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId),
                              {200, {}, ShellSetup::bookings({})});
    }
    QStringList head() const {
        return {Disabled, QStringLiteral("Debut de la mise à jour"), databaseLine(),
                QStringLiteral("Purge du fichier de log"), QStringLiteral("Purge terminée")};
    }
    QStringList tail() const { return {End, Disabled, Report}; }

    QDate tonight;
};

// BookingsFirst=0 in the channels' section.
class EarlierOrderTest : public RunOrderTest {
protected:
    EarlierOrderTest() { bookingsFirst = false; }
};

TEST_P(RunOrderTest, FullRunDownloadsFirstSoEachUploadHoldsBackTheBookingJustSold) {
    const UpdateRunResult result = runFull();
    EXPECT_EQ(result.errorText, QString());
    EXPECT_EQ(downloadsSideBySide(channelRequests()),
              (bothDownloads() + QStringList{ChannelSimulator::updateInventoryPath(ChamonixResaId),
                                             ChannelSimulator::updateInventoryPath(AvailProId)}));
    // Two DBL rooms, one of them sold by AvailPro in this run: held back in both uploads.
    EXPECT_EQ(lastSent(AvailProId, QStringLiteral("DBL"), tonight), 1);
    EXPECT_EQ(lastSent(ChamonixResaId, QStringLiteral("DBL"), tonight), 1);
    // Each step writes its own lines, as before: both requests go first, side by side, then the
    // answers are stored in the plan's order.
    expectLines(log, head() + QStringList{ChamonixStart} + chamonixDownload().mid(0, 2) +
                         QStringList{AvailProStart} + availProDownload().mid(0, 2) +
                         chamonixDownload().mid(2) + availProDownload().mid(2) +
                         upload(QStringLiteral("CHAMONIX-RESA"), true) + QStringList{ChamonixDone} +
                         upload(QStringLiteral("AVAILPRO"), true) + QStringList{AvailProDone} + tail());
    const RunRecord &availPro = result.channel(AvailProId).record;
    EXPECT_TRUE(availPro.downloaded && availPro.uploaded);
    EXPECT_EQ(availPro.counts, (BookingCounts{1, 0, 0}));
    EXPECT_EQ(availPro.availabilitiesSent, 1);
}

TEST_P(RunOrderTest, FailedDownloadStillLetsThatChannelsUploadGo) {
    const struct {
        const char *name;
        int uploadStatus;  // AvailPro's UpdateInventory answer; 0: its usual success
        QStringList lines; // from AvailPro's start line to the end of the steps
        QString errorText;
        QString recordText; // AvailPro's row of the history
        bool uploaded;
    } cases[] = {
        {"the download fails",
         0,
         {AvailProStart, AvailProFailed, QStringLiteral("Erreur : AVAILPRO : ") + Failure500, ChamonixDone},
         QStringLiteral("AVAILPRO : ") + Failure500 + QStringLiteral("; "),
         Failure500,
         true},
        {"the download and the upload fail",
         503,
         {AvailProStart, AvailProFailed, QStringLiteral("Erreur : AVAILPRO : ") + Failure500, ChamonixDone,
          AvailProFailed, QStringLiteral("Erreur : AVAILPRO : ") + Failure503},
         QStringLiteral("AVAILPRO : ") + Failure500 + QStringLiteral("; AVAILPRO : ") + Failure503 +
             QStringLiteral("; "),
         Failure500 + QStringLiteral("; ") + Failure503,
         false},
    };
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), {500, {}, "boom"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.uploadStatus != 0)
            simulator.setResponse(ChannelSimulator::updateInventoryPath(AvailProId),
                                  {c.uploadStatus, {}, "busy"});
        simulator.clearRequests();
        log.clear();
        const UpdateRunResult result = runFull();

        expectLines(runLines(log), head() + QStringList{ChamonixStart} + c.lines + tail());
        // AvailPro's upload went out after its failed download.
        EXPECT_EQ(downloadsSideBySide(channelRequests()),
                  (bothDownloads() + QStringList{ChannelSimulator::updateInventoryPath(ChamonixResaId),
                                                 ChannelSimulator::updateInventoryPath(AvailProId)}));
        EXPECT_EQ(result.outcome, RunOutcome::Failed);
        EXPECT_EQ(result.errorText, c.errorText);
        const RunRecord &availPro = result.channel(AvailProId).record;
        EXPECT_FALSE(availPro.downloaded);
        EXPECT_EQ(availPro.uploaded, c.uploaded);
        EXPECT_EQ(availPro.errorText, c.recordText);
        EXPECT_EQ(result.channel(ChamonixResaId).record.errorText, QString());
        // The report names the failures.
        const QList<sim::RecordedRequest> reports = simulator.requests(ChannelSimulator::reportPath());
        ASSERT_EQ(reports.size(), 1);
        const QString prefix = ReportOf + "CREATED=0&MODIFIED=0&CANCELLED=0&ERROR=";
        ASSERT_TRUE(reports[0].query.startsWith(prefix)) << reports[0].query.toStdString();
        EXPECT_EQ(QUrl::fromPercentEncoding(reports[0].query.mid(prefix.size()).toLatin1()), c.errorText);
    }
}

// The uploads wait for the downloads one second at most (BookingsWaitSeconds=1); the exchanges'
// limit is 4 s (HttpTimeout=4).
class SideBySideTest : public RunOrderTest {
protected:
    SideBySideTest() {
        dataModuleKeys = {{QStringLiteral("BookingsWaitSeconds"), QStringLiteral("1")},
                          {QStringLiteral("HttpTimeout"), QStringLiteral("4")}};
    }
    // Runs a full run while measuring how long after AvailPro's request Chamonix-Resa's first
    // upload arrived; -1 when it never did.
    UpdateRunResult runMeasuringChamonixUpload(qint64 &afterMs) {
        afterMs = -1;
        std::thread watcher([this, &afterMs] {
            if (!simulator.waitForRequests(ChannelSimulator::getBookingPath(AvailProId), 1, 30000))
                return;
            QElapsedTimer timer;
            timer.start();
            if (simulator.waitForRequests(ChannelSimulator::updateInventoryPath(ChamonixResaId), 1, 30000))
                afterMs = timer.elapsed();
        });
        const UpdateRunResult result = runFull();
        watcher.join();
        return result;
    }
};

// AvailPro's GetBooking answering in 25 s held Chamonix-Resa's upload back 25 s at every cycle.
// Slow (answering after the wait) or hanging (until its timeout), it no longer holds the other
// upload back more than the wait; the booking a slow one brings is held back by the uploads that
// go again in the same run.
TEST_P(SideBySideTest, SlowOrHangingDownloadHoldsTheOtherUploadBackAtMostTheWait) {
    const struct {
        const char *name;
        int delayMs;
        QStringList uploads; // after both downloads
        int heldBackDbl;     // the DBL rooms tonight in each channel's last upload
        bool availProDownloaded;
        bool lateLine;
    } cases[] = {
        {"slow",
         2500,
         {ChannelSimulator::updateInventoryPath(ChamonixResaId),
          ChannelSimulator::updateInventoryPath(AvailProId),
          ChannelSimulator::updateInventoryPath(ChamonixResaId),
          ChannelSimulator::updateInventoryPath(AvailProId)},
         1,
         true,
         true},
        {"hanging",
         60000,
         {ChannelSimulator::updateInventoryPath(ChamonixResaId),
          ChannelSimulator::updateInventoryPath(AvailProId)},
         2,
         false,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hotel(QStringLiteral("delete from t_SejourInternet"));
        simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId),
                              {200, {}, ShellSetup::roomBookings({"A7"}, "DBL", tonight), {}, c.delayMs});
        simulator.clearRequests();
        log.clear();
        qint64 afterMs = 0;
        const UpdateRunResult result = runMeasuringChamonixUpload(afterMs);

        EXPECT_GE(afterMs, 0);
        EXPECT_LE(afterMs, promisedMs(2000));
        EXPECT_EQ(downloadsSideBySide(channelRequests()), bothDownloads() + c.uploads);
        EXPECT_EQ(lastSent(AvailProId, QStringLiteral("DBL"), tonight), c.heldBackDbl);
        EXPECT_EQ(lastSent(ChamonixResaId, QStringLiteral("DBL"), tonight), c.heldBackDbl);
        EXPECT_EQ(log.contains(UpdateRun::LateBookingsLine), c.lateLine);
        const RunRecord &availPro = result.channel(AvailProId).record;
        EXPECT_EQ(availPro.downloaded, c.availProDownloaded);
        EXPECT_TRUE(availPro.uploaded);
        EXPECT_EQ(availPro.counts, (BookingCounts{c.availProDownloaded ? 1 : 0, 0, 0}));
        EXPECT_EQ(result.outcome, c.availProDownloaded ? RunOutcome::Succeeded : RunOutcome::Failed);
        // Each channel's row closes the run's work: after the late download.
        const QString lastWork = c.lateLine ? UpdateRun::LateBookingsLine : AvailProFailed;
        EXPECT_EQ(log.count(ChamonixDone), 1);
        ASSERT_GE(log.indexOf(lastWork), 0);
        EXPECT_GT(log.indexOf(ChamonixDone), log.indexOf(lastWork));
        EXPECT_EQ(result.channel(ChamonixResaId).record.errorText, QString());
    }
}

// A stop while a download hangs after the uploads went ends the run within a second.
TEST_P(SideBySideTest, StopEndsAHangingDownloadWithinASecond) {
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId),
                          {200, {}, ShellSetup::roomBookings({"A7"}, "DBL", tonight), {}, 60000});
    const auto steadyMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    std::atomic<qint64> stopAt{-1};
    std::thread stopper([this, &stopAt, &steadyMs] {
        if (simulator.waitForRequests(ChannelSimulator::updateInventoryPath(AvailProId), 1, 30000)) {
            stopAt = steadyMs();
            engine->requestStop();
        }
    });
    const UpdateRunResult result = runFull();
    const qint64 stoppedAfterMs = stopAt >= 0 ? steadyMs() - stopAt : -1;
    stopper.join();
    EXPECT_EQ(result.outcome, RunOutcome::Stopped);
    EXPECT_GE(stoppedAfterMs, 0);
    EXPECT_LE(stoppedAfterMs, promisedMs(1000));
    EXPECT_TRUE(result.channel(AvailProId).record.stopped);
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(ChamonixResaId)), 1);
}

TEST_P(EarlierOrderTest, FullRunKeepsTheEarlierOrderAndLogLineForLine) {
    const UpdateRunResult result = runFull();
    EXPECT_EQ(result.errorText, QString());
    EXPECT_EQ(channelRequests(), (QStringList{ChannelSimulator::updateInventoryPath(ChamonixResaId),
                                              ChannelSimulator::getBookingPath(ChamonixResaId),
                                              ChannelSimulator::updateInventoryPath(AvailProId),
                                              ChannelSimulator::getBookingPath(AvailProId)}));
    // Both uploads went out before AvailPro's booking was known.
    EXPECT_EQ(lastSent(AvailProId, QStringLiteral("DBL"), tonight), 2);
    EXPECT_EQ(lastSent(ChamonixResaId, QStringLiteral("DBL"), tonight), 2);
    expectLines(log, head() + QStringList{ChamonixStart} + upload(QStringLiteral("CHAMONIX-RESA"), false) +
                         chamonixDownload() + QStringList{ChamonixDone, AvailProStart} +
                         upload(QStringLiteral("AVAILPRO"), false) + availProDownload() +
                         QStringList{AvailProDone} + tail());

    // A failed upload still ends its channel's block: no bookings for it in this run.
    simulator.setResponse(ChannelSimulator::updateInventoryPath(AvailProId), {500, {}, "boom"});
    simulator.clearRequests();
    log.clear();
    const UpdateRunResult failed = runFull();
    expectLines(runLines(log), head() +
                                   QStringList{ChamonixStart, ChamonixDone, AvailProStart, AvailProFailed,
                                               QStringLiteral("Erreur : AVAILPRO : ") + Failure500} +
                                   tail());
    EXPECT_EQ(requestsTo(ChannelSimulator::getBookingPath(AvailProId)), 0);
    EXPECT_EQ(failed.errorText, QStringLiteral("AVAILPRO : ") + Failure500 + QStringLiteral("; "));
}

TEST_P(EarlierOrderTest, LookUploadsOnlyAndPullDownloadsOnly) {
    recordChange(1, "Création réservation", t(5));
    now = t(10);
    const UpdateRunResult look = run(RunKind::Push);
    expectLines(runLines(log), {UpdateRun::PushLine, databaseLine(), ChamonixStart, ChamonixDone,
                                AvailProStart, AvailProDone, End});
    EXPECT_EQ(look.errorText, QString());
    EXPECT_EQ(uploads(), 2);
    // An upload-only run downloads nothing, so it reports nothing.
    EXPECT_EQ(downloads() + reports(), 0);
    EXPECT_EQ(looks->lastUpload(), t(10));

    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId),
                          {200, {}, ShellSetup::bookings({{"A1", "Create"}, {"A2", "Create"}})});
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId),
                          {200, {}, ShellSetup::bookings({{"C1", "Create"}})});
    simulator.clearRequests();
    log.clear();
    now = t(20);
    const UpdateRunResult pull = run(RunKind::Pull);
    expectLines(runLines(log),
                {UpdateRun::PullLine, databaseLine(), ChamonixStart, ChamonixDone, AvailProStart,
                 AvailProDone, QStringLiteral("Fin de la mise à jour"), Report});
    EXPECT_EQ(pull.origin(), RunOrigin::ReactivePull);
    EXPECT_EQ(pull.errorText, QString());
    EXPECT_EQ(uploads(), 0);
    EXPECT_EQ(downloads(), 2);
    EXPECT_EQ(pull.channel(AvailProId).counts, (BookingCounts{2, 0, 0}));
    EXPECT_EQ(pull.channel(ChamonixResaId).counts, (BookingCounts{1, 0, 0}));
    EXPECT_EQ(simulator.requests(ChannelSimulator::reportPath()).value(0).query,
              ReportOf + "CREATED=2&MODIFIED=0&CANCELLED=0&ERROR=");
    EXPECT_EQ(reports(), 1);
    EXPECT_EQ(looks->lastUpload(), t(10));
    EXPECT_EQ(scalarOnHotel(QStringLiteral("select count(*) from t_SejourInternet")).toInt(), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, RunOrderTest,
                         ::testing::Values(DatabaseEngine::SQLite, DatabaseEngine::PostgreSQL),
                         engineTestName);
INSTANTIATE_TEST_SUITE_P(Engines, SideBySideTest,
                         ::testing::Values(DatabaseEngine::SQLite, DatabaseEngine::PostgreSQL),
                         engineTestName);
INSTANTIATE_TEST_SUITE_P(Engines, EarlierOrderTest,
                         ::testing::Values(DatabaseEngine::SQLite, DatabaseEngine::PostgreSQL),
                         engineTestName);

} // namespace
