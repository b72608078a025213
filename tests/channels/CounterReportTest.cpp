/*
 * Tests CounterReport, which sends a run's created, modified and cancelled counts and an error
 * text to the server as a POST with a percent-encoded UTF-8 query, then logs the outcome through a
 * LogWriter. Each test points an InstallationIdentity at a local ChannelSimulator, which records
 * the requests it receives, and collects the log lines in a QStringList. Reports run in the
 * background, so tests either block on waitForReports or pump the event loop until reportsInFlight
 * reaches zero. Further tests cover redirects, HTTP errors, rejected server addresses, shutdown
 * during a slow report, and whether ReportWorker's destructor outlasts its thread's own teardown.
 */
#include "channels/CounterReport.h"
#include "channels/InstallationIdentity.h"
#include "channels/ReportWorker.h"
#include "common/HttpClient.h"
#include "log/OperationLog.h"
#include "support/Lines.h"
#include "support/TestApplication.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace velmora;
using sim::ChannelSimulator;
using sim::SimulatedResponse;

namespace {

using velmora::test::text;

// Failure is only a prefix: the reason follows it, as in the redirect and 503 cases below.
const QString Failure = QStringLiteral("Impossible de mettre à jour le compteur Update: ");
const QString Success = QStringLiteral("Compteur Update mis à jour avec succès.");

// VERSION pads major and minor to two digits with zeros and leaves the revision as is; for
// example, major 3, minor 7 and revision 12 give "03.07.12".
QByteArray versionText() {
    return QStringLiteral("%1.%2.%3")
        .arg(VELMORA_VERSION_MAJOR, 2, 10, QLatin1Char('0'))
        .arg(VELMORA_VERSION_MINOR, 2, 10, QLatin1Char('0'))
        .arg(VELMORA_VERSION_REVISION)
        .toLatin1();
}

class CounterReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication();
        simulator = std::make_unique<ChannelSimulator>();
        // The owner name has accented letters so the first test can check their UTF-8
        // percent-encoding, where ô becomes %C3%B4 and É becomes %C3%89.
        identity = {"C42", QStringLiteral("Hôtel Étoile"), simulator->baseUrl(),
                    InstallationIdentity::DefaultWebSite};
    }
    // The shutdown abandons transfers through the program-wide stop.
    void TearDown() override { HttpClient::resetAbortForTesting(); }

    std::unique_ptr<ChannelSimulator> simulator;
    InstallationIdentity identity;
    QStringList log;
    // Every line is kept whatever its kind, so tests compare the whole sequence of messages.
    LogWriter writer = [this](const QString &line, LogKind) { log << line; };
};

TEST_F(CounterReportTest, ReportsTheRunAsEncodedBytesAndLogsTheSuccess) {
    // The part of the query shared by both cases, where spaces in the owner become %20 rather than
    // +.
    const QByteArray head =
        "/Php/Velmora.SetUpdate.php?ID=C42&OWNER=H%C3%B4tel%20%C3%89toile&VERSION=" + versionText();
    // The first error text has ':', ';', spaces and accents, which become %3A, %3B, %20 and UTF-8
    // bytes, while '/' stays as is; an empty text still sends ERROR with no value.
    const struct {
        QString errorText;
        int created, modified, cancelled;
        QByteArray target;
    } cases[] = {
        {QStringLiteral("CHAMONIX-RESA : Échec : délai dépassé; AVAILPRO : HTTP/1.1 503; "), 3, 12, 1,
         head +
             "&CREATED=3&MODIFIED=12&CANCELLED=1&ERROR=CHAMONIX-RESA%20%3A%20%C3%89chec%20%3A%20d%C3%A9lai%20"
             "d%C3%A9pass%C3%A9%3B%20AVAILPRO%20%3A%20HTTP/1.1%20503%3B%20"},
        {QString(), 0, 0, 0, head + "&CREATED=0&MODIFIED=0&CANCELLED=0&ERROR="},
    };
    for (const auto &c : cases) {
        // Both cases share the fixture's log and simulator, so each case clears them and sees only
        // its own request and lines.
        log.clear();
        simulator->clearRequests();
        CounterReport report(writer);
        int finished = 0;
        QObject::connect(&report, &CounterReport::reportFinished, [&finished] { ++finished; });
        report.ReportCounters(identity, c.errorText, c.created, c.modified, c.cancelled);
        ASSERT_TRUE(report.waitForReports(30000));
        const QList<sim::RecordedRequest> requests = simulator->requests(ChannelSimulator::reportPath());
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, c.target);
        // The counts travel only in the query, so the POST body is empty.
        EXPECT_TRUE(requests[0].body.isEmpty());
        EXPECT_EQ(text(log), text(QStringList{Success}));
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(CounterReportTest, CompletionRunsFromTheEventLoopAndFollowsRedirects) {
    SimulatedResponse moved;
    moved.status = 302;
    // The Location is an absolute URL on the simulator itself, so the redirect stays on the same
    // machine and is followed.
    moved.headers = {{"Location", simulator->url("/moved").toUtf8()}};
    simulator->setResponse(ChannelSimulator::reportPath(), moved);
    simulator->setResponse("/moved", sim::SimulatedResponse());
    CounterReport report(writer);
    bool done = false;
    QObject::connect(&report, &CounterReport::reportFinished, [&done] { done = true; });
    report.ReportCounters(identity, {}, 1, 2, 3);
    // Both calls return before anything is sent, which is why the log is still empty on the next
    // line.
    report.ReportCounters(identity, {}, 4, 5, 6);
    EXPECT_TRUE(log.isEmpty()); // returned at once, nothing waited for
    // Success lines are only written while events are processed here, so the loop must run until
    // both reports have completed.
    while (report.reportsInFlight() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_TRUE(done);
    EXPECT_EQ(text(log), text(QStringList({Success, Success})));
    // Each of the two reports reached /moved once, so each redirect was followed.
    EXPECT_EQ(simulator->requests("/moved").size(), 2);
}

// The report's query names the installation: a redirection may not send it on in clear.
TEST_F(CounterReportTest, RedirectToPlainHttpOnAnotherMachineIsRefused) {
    SimulatedResponse moved;
    moved.status = 302;
    moved.headers = {{"Location", "http://counter.example/Php/Velmora.SetUpdate.php"}};
    simulator->setResponse(ChannelSimulator::reportPath(), moved);
    CounterReport report(writer);
    report.ReportCounters(identity, {}, 0, 0, 0);
    ASSERT_TRUE(report.waitForReports(30000));
    // The log holds two lines, and only the first one, the refusal, is checked.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0],
              Failure + "Redirection refusée (http://counter.example/Php/Velmora.SetUpdate.php) : elle "
                        "doit commencer par https:// (les mots de passe ne doivent pas circuler en clair).");
    // Only the first request reached the simulator; the plain-http target was never contacted.
    EXPECT_EQ(simulator->requests().size(), 1);
}

TEST_F(CounterReportTest, HttpErrorGivesTheMessageAndTheWorkerStack) {
    SimulatedResponse unavailable;
    unavailable.status = 503;
    simulator->setResponse(ChannelSimulator::reportPath(), unavailable);
    CounterReport report(writer);
    report.ReportCounters(identity, {}, 0, 0, 0);
    ASSERT_TRUE(report.waitForReports(30000));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], Failure + "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(log[1].startsWith("StackTrace: "));
    // More than ten characters must follow the prefix, so an empty trace fails.
    EXPECT_GT(log[1].size(), QStringLiteral("StackTrace: ").size() + 10);
}

TEST_F(CounterReportTest, MissingOrUnsafeServerAddressSendsNothing) {
    CounterReport report(writer);
    identity.serverUrl.clear();
    report.ReportCounters(identity, {}, 0, 0, 0);
    identity.serverUrl = "http://stats.example.com";
    report.ReportCounters(identity, {}, 0, 0, 0);
    EXPECT_EQ(report.reportsInFlight(), 0);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "Pas de mise à jour du compteur Update : adresse du serveur non définie.");
    EXPECT_TRUE(log[1].startsWith(Failure + "l'adresse du serveur Velmora doit commencer par https://"));
    EXPECT_TRUE(simulator->requests().isEmpty());
}

TEST_F(CounterReportTest, ShutdownDuringASlowReportIsCleanAndWritesNothingAfterTheLogCloses) {
    SimulatedResponse slow;
    // A ten-second delay keeps the report pending while the shutdown below runs.
    slow.delayMs = 10000;
    simulator->setResponse(ChannelSimulator::reportPath(), slow);

    const QString file = test::makeTempFolder() + "/Log.db";
    OperationLog operationLog;
    operationLog.open(file);
    QStringList afterClose;
    // Any line that arrives after the operation log has closed is kept aside, because it could not
    // reach the database.
    auto report = std::make_unique<CounterReport>([&](const QString &line, LogKind kind) {
        if (!operationLog.IsLogOpen())
            afterClose << line;
        operationLog.WriteLog(line, kind);
    });
    report->ReportCounters(identity, {}, 0, 0, 0);
    // Shutdown starts only once the server holds the request, so the transfer is truly in flight.
    ASSERT_TRUE(simulator->waitForRequests(ChannelSimulator::reportPath(), 1, 10000));

    // The channel module's own end: its last line, the log closed, then its members go.
    operationLog.WriteLog(QStringLiteral("Arret du programme Velmora Tarvix"));
    operationLog.close();
    // The order follows the shutdown: the log closes first, then the report is destroyed, and that
    // destruction must abandon the transfer without writing anything.
    report.reset();
    QCoreApplication::processEvents();
    // Pending events are drained so that any late completion runs now and would show up in
    // afterClose.
    QCoreApplication::sendPostedEvents();

    EXPECT_TRUE(afterClose.isEmpty()) << afterClose.join('\n').toStdString();
    QString last;
    {
        // A named connection of its own is removed only after the scope ends, because Qt's
        // removeDatabase expects no QSqlDatabase handle to that connection to remain.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("report-log-reader"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(
            query.exec(QStringLiteral("select Texte from Log order by Date desc, rowid desc limit 1")));
        ASSERT_TRUE(query.next());
        last = query.value(0).toString();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("report-log-reader"));
    EXPECT_EQ(last, "Arret du programme Velmora Tarvix");
}

// WorkerState's destructor sets this flag on the worker thread and the test thread reads it, so it
// is atomic.
std::atomic<bool> workerStateFreed{false};

// Stands for the state a worker's libraries keep per thread and free at its exit, slowly.
struct WorkerState {
    ~WorkerState() {
        // The sleep slows the thread's teardown, so a destructor that returned before the thread
        // fully ended would leave the flag false at the final check.
        QThread::msleep(100);
        workerStateFreed = true;
    }
};

// The program's exit handlers free what a thread's last steps use: the worker must be over,
// its own teardown included, once its owner is gone.
TEST(ReportWorkerExit, DestructionOutlastsTheThreadsOwnTeardown) {
    workerStateFreed = false;
    std::atomic<bool> ran{false};
    {
        ReportWorker worker;
        worker.post([&ran] {
            // A thread_local is built on first use in the worker thread and destroyed only when
            // that thread exits.
            static thread_local WorkerState state;
            (void)state;
            ran = true;
        });
        ASSERT_TRUE(worker.waitUntilIdle(QDeadlineTimer(20000)));
        EXPECT_TRUE(ran);
        // Being idle does not end the thread, so its state is not yet freed.
        EXPECT_FALSE(workerStateFreed);
    }
    // The worker was destroyed at the end of the scope, and the flag is true only if that
    // destruction waited for the thread's thread_local destructors.
    EXPECT_TRUE(workerStateFreed);
}

} // namespace
