#include "EngineRunFixture.h"

#include "app/UpdateRun.h"
#include "common/ChannelSettings.h"

#include <QUrl>
#include <gtest/gtest.h>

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
    EXPECT_EQ(channelRequests(), (QStringList{ChannelSimulator::getBookingPath(ChamonixResaId),
                                              ChannelSimulator::getBookingPath(AvailProId),
                                              ChannelSimulator::updateInventoryPath(ChamonixResaId),
                                              ChannelSimulator::updateInventoryPath(AvailProId)}));
    // Two DBL rooms, one of them sold by AvailPro in this run: held back in both uploads.
    EXPECT_EQ(lastSent(AvailProId, QStringLiteral("DBL"), tonight), 1);
    EXPECT_EQ(lastSent(ChamonixResaId, QStringLiteral("DBL"), tonight), 1);
    // Each step writes its own lines, as before; only their order changed.
    expectLines(log, head() + QStringList{ChamonixStart} + chamonixDownload() + QStringList{AvailProStart} +
                         availProDownload() + upload(QStringLiteral("CHAMONIX-RESA"), true) +
                         QStringList{ChamonixDone} + upload(QStringLiteral("AVAILPRO"), true) +
                         QStringList{AvailProDone} + tail());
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
        EXPECT_EQ(channelRequests(), (QStringList{ChannelSimulator::getBookingPath(ChamonixResaId),
                                                  ChannelSimulator::getBookingPath(AvailProId),
                                                  ChannelSimulator::updateInventoryPath(ChamonixResaId),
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
INSTANTIATE_TEST_SUITE_P(Engines, EarlierOrderTest,
                         ::testing::Values(DatabaseEngine::SQLite, DatabaseEngine::PostgreSQL),
                         engineTestName);

} // namespace
