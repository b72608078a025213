/*
 * Drives the engine's update run end to end against a channel simulator on a test data folder. The
 * fixture wires the engine's log and activation signals, starts the engine, then clears everything
 * that startup recorded. Each test triggers a run directly, by posting it, through a hand-built
 * plan or through the scheduler. It then checks the exact logged lines, the requests the simulator
 * recorded, the run result and the counter report's query. Clock hooks, the data-folder variable
 * and the channel table are test overrides, and TearDown restores them.
 */
#include "ShellTestSetup.h"

#include "app/DataFolderLock.h"
#include "app/Engine.h"
#include "app/RunScheduler.h"
#include "app/StartupSequence.h"
#include "app/UpdateRun.h"
#include "common/ChannelSettings.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/IniFile.h"
#include "common/SaveFormStorage.h"
#include "database/TdtmDatabase.h"
#include "support/TestApplication.h"
#include "support/TimeZone.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;

namespace {

// The status line a run logs when it pauses automatic updates at its start, and again at its end
// when the parameters leave them off.
const QString Disabled = QStringLiteral("Mises à jour automatiques désactivées");
// Logged once the counter report has been sent; run() waits for reports, so the line is already in
// the log when a test checks it.
const QString Report = QStringLiteral("Compteur Update mis à jour avec succès.");
// The counter report's query up to its counts: the test installation, version 1.0.0.
const QString ReportOf = QStringLiteral("ID=C42&OWNER=H%C3%B4tel%20du%20Lac&VERSION=01.00.0&");

void expectLines(const QStringList &actual, const QStringList &expected) {
    for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i)
        EXPECT_EQ(actual.value(i).toStdString(), expected.value(i).toStdString()) << "line " << i + 1;
}

// The engine on the test's thread, started on a data folder whose channels are the simulator.
class UpdateRunTest : public ::testing::Test {
protected:
    // The order matters: the application exists before any Qt object, the data folder is
    // redirected before startup reads it, and the signal connections are made before startUp so
    // nothing is lost.
    void SetUp() override {
        ensureApplication();
        setup = std::make_unique<ShellSetup>(simulator);
        // Set before the data-folder reset below, so the folder resolved afterwards is the setup's
        // folder; TearDown undoes both in the same order.
        qputenv("VELMORA_DATA_DIR", setup->folder.toUtf8());
        resetDataFolderForTesting();
        setup->serveKnownBookings();
        StartupSequence::run();
        // Connected before startUp, so startup's own lines and activation changes also land here;
        // SetUp clears both lists at the end, so each test sees only what follows.
        QObject::connect(&engine, &Engine::logLine,
                         [this](const QDateTime &, const QString &text) { log << text; });
        // Each activation change is kept as a (Chamonix-Resa, AvailPro) pair of flags, the form
        // the deactivation test compares against.
        QObject::connect(
            &engine, &Engine::channelActivationChanged, [this](const ChannelActivation &activation) {
                activations << qMakePair(activation.value(ChamonixResaId), activation.value(AvailProId));
            });
        // Every test relies on this start: its modules are passed to each run and its lastUpload
        // is passed to the schedulers.
        start = engine.startUp();
        // Both channels must start ticked, or the expected per-channel lines in every test would
        // not appear; ASSERT stops the test here instead.
        ASSERT_TRUE(start.logOpen);
        ASSERT_TRUE(start.modules.channel(ChamonixResaId).checked &&
                    start.modules.channel(AvailProId).checked);
        // Startup's own requests and lines are dropped, so counts such as "one upload per channel"
        // cover only the test's runs.
        simulator.clearRequests();
        log.clear();
        activations.clear();
    }
    // The clock hooks are reset first because tests install lambdas that capture their own locals
    // by reference; those locals are gone once the test body returns.
    void TearDown() override {
        setClockForTesting({});
        setMonotonicClockForTesting({});
        engine.shutDown();
        qunsetenv("VELMORA_DATA_DIR");
        resetDataFolderForTesting();
    }

    // By default the run is manual, a real exchange, and leaves automatic updates off, so it ends
    // with the Disabled line. It always uses the modules from startup, not from an earlier run's
    // result.
    UpdateRunResult run(bool scheduled = false, bool simulation = false, bool autoUpdate = false) {
        UpdateRunParameters parameters;
        parameters.scheduled = scheduled;
        parameters.simulation = simulation;
        parameters.autoUpdateActive = autoUpdate;
        parameters.modules = start.modules;
        const UpdateRunResult result = engine.runUpdate(parameters);
        // Waits up to 20000 ms for pending reports, so reportQueries() and the Report line are
        // complete when the caller checks them.
        EXPECT_TRUE(engine.waitForReports(20000));
        return result;
    }
    // Counts only requests recorded since the last clearRequests(), which SetUp and several tests
    // call between runs.
    int requestsTo(const QString &path) const { return static_cast<int>(simulator.requests(path).size()); }
    // The query strings of every counter-report request, in the order they were sent; tests
    // compare these one to one with the expected list.
    QStringList reportQueries() const {
        QStringList queries;
        for (const sim::RecordedRequest &request : simulator.requests(ChannelSimulator::reportPath()))
            queries << request.query;
        return queries;
    }
    // The five lines a full run logs first: pausing automatic updates, the run's start, the
    // database line, and the log purge with its end. Plans built by hand lack the pause, start and
    // purge lines.
    QStringList head() const {
        return {Disabled, QStringLiteral("Debut de la mise à jour"),
                QStringLiteral("Velmora Database : ") + dtmDatabase().DatabaseFullName(),
                QStringLiteral("Purge du fichier de log"), QStringLiteral("Purge terminée")};
    }

    // Members are destroyed in reverse order, so the engine goes before the setup and the
    // simulator it exchanges with.
    ChannelSimulator simulator;
    std::unique_ptr<ShellSetup> setup;
    Engine engine;
    EngineStart start;
    QStringList log;
    QList<QPair<bool, bool>> activations;
};

// Line comparisons are exact, so "Début" here and "Debut" for AvailPro are the engine's own
// spellings and must stay as they are.
const QStringList ChamonixSuccess{QStringLiteral("Début de la mise à jour du module Chamonix-Resa"),
                                  QStringLiteral("Mise à jour du module Chamonix-Resa terminée avec succès")};
const QStringList AvailProSuccess{QStringLiteral("Debut de la mise à jour du module AvailPro"),
                                  QStringLiteral("Mise à jour du module AvailPro terminée avec succès")};
// Both channels' blocks, the bookings first: each block begins with its download and ends with
// its upload.
const QStringList BothSucceed{ChamonixSuccess[0], AvailProSuccess[0], ChamonixSuccess[1], AvailProSuccess[1]};

// With the default parameters: a manual, real run with automatic updates left off.
TEST_F(UpdateRunTest, BothChannelsSucceedAndTheReportCarriesAvailProCounters) {
    const UpdateRunResult result = run();
    expectLines(runLines(log), head() + BothSucceed +
                                   QStringList{QStringLiteral("Fin de la mise à jour"), Disabled, Report});
    // An empty errorText marks a fully successful run, which also moves lastSuccessfulRun to the
    // run's start.
    EXPECT_EQ(result.errorText, QString());
    EXPECT_EQ(engine.lastSuccessfulRun(), result.start);
    // AvailPro's counts of 2 created, 1 modified and 1 cancelled are what the report carries;
    // Chamonix-Resa's {1, 0, 0} does not appear in it.
    EXPECT_EQ(result.channel(AvailProId).counts, (BookingCounts{2, 1, 1}));
    EXPECT_EQ(result.channel(ChamonixResaId).counts, (BookingCounts{1, 0, 0}));
    EXPECT_EQ(reportQueries(), QStringList{ReportOf + "CREATED=2&MODIFIED=1&CANCELLED=1&ERROR="});
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(ChamonixResaId)), 1);
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(AvailProId)), 1);
    // Chamonix-Resa before AvailPro, every channel's bookings before any upload.
    QStringList order;
    for (const sim::RecordedRequest &request : simulator.requests())
        order << request.path;
    // mid(1, 4) skips the run's first recorded request and takes the next four, which must be both
    // downloads and then both uploads.
    EXPECT_EQ(order.mid(1, 4), (QStringList{ChannelSimulator::getBookingPath(ChamonixResaId),
                                            ChannelSimulator::getBookingPath(AvailProId),
                                            ChannelSimulator::updateInventoryPath(ChamonixResaId),
                                            ChannelSimulator::updateInventoryPath(AvailProId)}));
}

TEST_F(UpdateRunTest, FailingChannelIsCaughtAndTheOtherGoesOn) {
    // Only Chamonix-Resa's upload fails, so its download and AvailPro's whole block still go.
    simulator.setResponse(ChannelSimulator::updateInventoryPath(ChamonixResaId), {500, {}, "boom"});
    // Automatic updates are active, so the run's last status line reads "activées" even though the
    // run failed.
    const UpdateRunResult result = run(false, false, true);
    const QString message = QStringLiteral("HTTP/1.1 500 Internal Server Error");
    expectLines(runLines(log),
                head() + QStringList{QStringLiteral("Début de la mise à jour du module Chamonix-Resa"),
                                     QStringLiteral("Debut de la mise à jour du module AvailPro"),
                                     QStringLiteral("Erreur lors de la mise à jour du module Chamonix-Resa"),
                                     QStringLiteral("Erreur : CHAMONIX-RESA : ") + message,
                                     QStringLiteral("Mise à jour du module AvailPro terminée avec succès"),
                                     QStringLiteral("Fin de la mise à jour"),
                                     QStringLiteral("Mises à jour automatiques activées"), Report});
    // Each error is "CHANNEL : message" followed by "; ", so several failures would simply
    // concatenate.
    EXPECT_EQ(result.errorText, QStringLiteral("CHAMONIX-RESA : ") + message + QStringLiteral("; "));
    EXPECT_TRUE(result.autoUpdateActive);
    // The fixture's run history starts empty and a failed run does not set it, so the value stays
    // invalid.
    EXPECT_FALSE(engine.lastSuccessfulRun().isValid());
    EXPECT_EQ(requestsTo(ChannelSimulator::getBookingPath(ChamonixResaId)),
              1); // the bookings came before the failed upload
    // The report still carries AvailPro's counts. The error text is percent-encoded: spaces become
    // %20, ':' becomes %3A and ';' becomes %3B, while '/' and '.' stay as they are.
    EXPECT_EQ(reportQueries(),
              QStringList{ReportOf +
                          "CREATED=2&MODIFIED=1&CANCELLED=1&ERROR="
                          "CHAMONIX-RESA%20%3A%20HTTP/1.1%20500%20Internal%20Server%20Error%3B%20"});
}

TEST_F(UpdateRunTest, UnreadableIdentifierSkipsBothChannelsButStillReports) {
    // Dropping this table makes the run fail before any channel block starts, while still letting
    // it log and report.
    setup->sqlOnHotel(QStringLiteral("drop table t_Parametre"));
    const UpdateRunResult result = run();
    const QStringList lines = runLines(log);
    // The 10 lines are the 5 head lines, the general error and its message, the end line, the
    // status line and the report line.
    ASSERT_EQ(lines.size(), 10) << lines.join('\n').toStdString();
    expectLines(lines.mid(0, 6), head() + QStringList{QStringLiteral("Erreur lors de la mise à jour")});
    ASSERT_TRUE(lines[6].startsWith(QStringLiteral("Erreur : ")));
    // mid(9) strips the 9 characters of "Erreur : ": six letters, a space, a colon and a space.
    const QString message = lines[6].mid(9);
    EXPECT_TRUE(message.contains(QStringLiteral("t_Parametre"))) << message.toStdString();
    expectLines(lines.mid(7), {QStringLiteral("Fin de la mise à jour"), Disabled, Report});
    EXPECT_EQ(result.errorText, message + QStringLiteral("; "));
    // Neither channel is contacted: no Chamonix-Resa upload and no AvailPro download.
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(ChamonixResaId)) +
                  requestsTo(ChannelSimulator::getBookingPath(AvailProId)),
              0);
    const QString prefix = ReportOf + "CREATED=0&MODIFIED=0&CANCELLED=0&ERROR=";
    ASSERT_EQ(reportQueries().size(), 1);
    const QString query = reportQueries().first();
    ASSERT_TRUE(query.startsWith(prefix)) << query.toStdString();
    // Decoding the ERROR value back must give exactly the run's errorText, trailing "; " included.
    EXPECT_EQ(QUrl::fromPercentEncoding(query.mid(prefix.size()).toLatin1()), result.errorText);
}

TEST_F(UpdateRunTest, ChannelDeactivatedByTheConfigurationIsUntickedAndSkipped) {
    // The configuration answer turns Chamonix-Resa off and keeps AvailPro on; the run must take it
    // into account before any channel block.
    simulator.setResponse(ChannelSimulator::configPath(), {200, {}, ShellSetup::configuration(false, true)});
    const UpdateRunResult result = run();
    expectLines(runLines(log), head() + AvailProSuccess +
                                   QStringList{QStringLiteral("Fin de la mise à jour"), Disabled, Report});
    EXPECT_EQ(result.errorText, QString());
    // The channel is reported as deactivated, and the returned modules both untick and hide it, so
    // a later save or run starts from that state.
    EXPECT_FALSE(result.channel(ChamonixResaId).activated);
    EXPECT_FALSE(result.modules.channel(ChamonixResaId).checked);
    EXPECT_FALSE(result.modules.channel(ChamonixResaId).visible);
    EXPECT_TRUE(result.modules.channel(AvailProId).checked);
    // Exactly one activation change is emitted, with Chamonix-Resa off and AvailPro on.
    EXPECT_EQ(activations, (QList<QPair<bool, bool>>{{false, true}}));
    EXPECT_EQ(requestsTo(ChannelSimulator::getBookingPath(ChamonixResaId)), 0);
}

TEST_F(UpdateRunTest, ScheduledRunUploadsOnlyAfterPlanningChanges) {
    // A simulation exchanges nothing with the channels and, succeeding, moves LastSuccessfulRun.
    const UpdateRunResult simulation = run(false, true);
    EXPECT_EQ(simulation.errorText, QString());
    EXPECT_EQ(engine.lastSuccessfulRun(), simulation.start);
    // Only AvailPro's paths are checked for the simulation: neither its download nor its upload is
    // requested.
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(AvailProId)) +
                  requestsTo(ChannelSimulator::getBookingPath(AvailProId)),
              0);

    log.clear();
    simulator.clearRequests();
    // A scheduled run compares planning changes with the last successful run, here the
    // simulation's start.
    const UpdateRunResult scheduled = run(true);
    // The French form, whatever the locale.
    const QString since = simulation.start.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    // Both channel blocks still log success: with no planning change, the bookings are still
    // downloaded but nothing is uploaded, as the counts below show.
    expectLines(
        runLines(log),
        head() + QStringList{QStringLiteral("Aucune modification de planning detectée depuis le ") + since} +
            BothSucceed + QStringList{QStringLiteral("Fin de la mise à jour"), Disabled, Report});
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(ChamonixResaId)) +
                  requestsTo(ChannelSimulator::updateInventoryPath(AvailProId)),
              0);
    // One download per channel, 1 + 1 = 2, while the upload count above stays 0.
    EXPECT_EQ(requestsTo(ChannelSimulator::getBookingPath(ChamonixResaId)) +
                  requestsTo(ChannelSimulator::getBookingPath(AvailProId)),
              2);

    // A booking changed since: the next scheduled run uploads again.
    setup->sqlOnHotel(QStringLiteral("insert into t_Modification values (1, 'Création réservation', '%1')")
                          .arg(scheduled.end.addSecs(1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    simulator.clearRequests();
    run(true);
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(AvailProId)), 1);
}

// The clock set back an hour after a run: a booking changed since, dated on the new clock before
// that run's start, is still uploaded by the next scheduled run.
TEST_F(UpdateRunTest, ScheduledRunSeesAChangeMadeAfterTheClockWasSetBack) {
    // A fixed wall clock and monotonic clock; the lambdas capture both by reference, so later
    // assignments move time for the engine.
    QDateTime now(QDate(2026, 12, 13), QTime(10, 0, 0));
    qint64 nowMs = 1000000;
    setClockForTesting([&now] { return now; });
    setMonotonicClockForTesting([&nowMs] { return nowMs; });
    // The first scheduled run succeeds at 10:00, which becomes lastSuccessfulRun.
    ASSERT_EQ(run(true).errorText, QString());
    ASSERT_EQ(engine.lastSuccessfulRun(), QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0)));

    // Five minutes later the clock reads 09:05; a booking changes at 09:06; the next run at 09:10.
    now = QDateTime(QDate(2026, 12, 13), QTime(9, 5, 0));
    // The monotonic clock only goes forward: 1000000 ms plus 300000 ms gives 1300000 ms, while the
    // wall clock went back to 09:05.
    nowMs += 5 * 60 * 1000;
    // The change is stamped 09:06 on the new clock, earlier than the recorded 10:00, so a plain
    // comparison of wall-clock times would miss it.
    setup->sqlOnHotel(QStringLiteral(
        "insert into t_Modification values (1, 'Création réservation', '2026-12-13 09:06:00')"));
    now = now.addSecs(5 * 60);
    // The next run is at 09:10 on the wall clock and 1600000 ms on the monotonic one, 10 minutes
    // after the first run.
    nowMs += 5 * 60 * 1000;
    simulator.clearRequests();
    log.clear();
    ASSERT_EQ(run(true).errorText, QString());
    // The run must treat the 09:06 change as new: no "no change" line, and AvailPro's upload goes.
    EXPECT_FALSE(runLines(log).join('\n').contains(QStringLiteral("Aucune modification de planning")));
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(AvailProId)), 1);
}

TEST_F(UpdateRunTest, StopEndsTheRunBetweenStepsAndTheNextRunIsWhole) {
    sim::SimulatedResponse slow;
    slow.delayMs = 700;
    // The delayed answer still carries one created booking; the 700 ms gives the stopper thread
    // time to ask for a stop while this download is outstanding.
    slow.body = ShellSetup::bookings({{"C1", "Create"}});
    // The run's first exchange: Chamonix-Resa's bookings.
    simulator.queueResponses(ChannelSimulator::getBookingPath(ChamonixResaId), {slow});
    // Stops only once the simulator has recorded the download; if it never comes within 10000 ms,
    // the thread ends without stopping.
    std::thread stopper([this] {
        if (simulator.waitForRequests(ChannelSimulator::getBookingPath(ChamonixResaId), 1, 10000))
            engine.requestStop();
    });
    const UpdateRunResult stopped = run();
    // Joined after the run returns, so the thread has finished before the fixture is torn down.
    stopper.join();
    // Both downloads were under way side by side; no upload went.
    expectLines(runLines(log),
                head() + QStringList{QStringLiteral("Début de la mise à jour du module Chamonix-Resa"),
                                     QStringLiteral("Debut de la mise à jour du module AvailPro"),
                                     UpdateRun::StoppedMessage, QStringLiteral("Fin de la mise à jour"),
                                     Disabled});
    // A stopped run is its own outcome, sends no counter report and leaves lastSuccessfulRun
    // untouched.
    EXPECT_EQ(stopped.outcome, RunOutcome::Stopped);
    EXPECT_EQ(stopped.errorText, UpdateRun::StoppedMessage + QStringLiteral("; "));
    EXPECT_TRUE(reportQueries().isEmpty());
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(ChamonixResaId)) +
                  requestsTo(ChannelSimulator::updateInventoryPath(AvailProId)),
              0);
    EXPECT_FALSE(engine.lastSuccessfulRun().isValid());

    // Asking for the next run clears the stop request.
    log.clear();
    engine.clearStop();
    // A whole run again: its 12 lines are the 5 head lines, the 4 channel lines, the end line, the
    // status line and the report line.
    const UpdateRunResult next = run();
    EXPECT_EQ(next.errorText, QString());
    EXPECT_EQ(runLines(log).size(), 12);
    EXPECT_EQ(reportQueries().size(), 1);
}

TEST_F(UpdateRunTest, StopBetweenThePostAndTheStartStopsThatRun) {
    QList<UpdateRunResult> results;
    QObject::connect(&engine, &Engine::runFinished,
                     [&results](const UpdateRunResult &result) { results << result; });
    UpdateRunParameters parameters;
    parameters.modules = start.modules;
    // This stop would belong to an earlier run; posting a run clears it, so it does not count
    // here.
    engine.requestStop(); // an earlier run's stop: the next post clears it
    engine.postRun(parameters);
    // Requested after the post but before the queued run starts, so that run stops without any
    // exchange.
    engine.requestStop(); // the run is queued, not begun
    // qWaitFor processes events, which is what lets the queued run execute on this thread.
    ASSERT_TRUE(QTest::qWaitFor([&results] { return !results.isEmpty(); }, 10000));
    EXPECT_EQ(results[0].outcome, RunOutcome::Stopped);
    EXPECT_TRUE(simulator.requests().isEmpty());

    engine.postRun(parameters);
    ASSERT_TRUE(QTest::qWaitFor([&results] { return results.size() == 2; }, 20000));
    EXPECT_NE(results[1].outcome, RunOutcome::Stopped);
    EXPECT_EQ(results[1].errorText, QString());
    // The second run's report is awaited, so it is not still outstanding when TearDown shuts the
    // engine down.
    EXPECT_TRUE(engine.waitForReports(20000));
}

TEST_F(UpdateRunTest, RunFinishedComesEvenWhenSomethingEscapesTheRun) {
    QList<UpdateRunResult> results;
    QStringList errors;
    QObject::connect(&engine, &Engine::runFinished,
                     [&results](const UpdateRunResult &result) { results << result; });
    QObject::connect(&engine, &Engine::errorOccurred,
                     [&errors](const QString &message) { errors << message; });
    // Not a std::exception: it passes the run's own error handlers.
    const auto connection = QObject::connect(&engine, &Engine::channelActivationChanged,
                                             [](const ChannelActivation &) { throw 42; });
    UpdateRunParameters parameters;
    parameters.modules = start.modules;
    parameters.autoUpdateActive = true;
    // Even then, runUpdate returns a result with a general error, runFinished is emitted once,
    // errorOccurred carries the same text, and the requested autoUpdateActive is kept.
    const UpdateRunResult result = engine.runUpdate(parameters);
    // Disconnected before the next run, so the throwing slot cannot fire again.
    QObject::disconnect(connection);
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.generalError, QStringLiteral("Erreur inconnue"));
    EXPECT_TRUE(result.autoUpdateActive);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Erreur inconnue")});
    // The data folder is free again: the next run goes through.
    EXPECT_EQ(run().errorText, QString());
}

TEST_F(UpdateRunTest, HeadlessSaveWritesOnlyTheChannelsActivation) {
    // The section name depends on the database id, so the keys are written where the engine reads
    // them.
    const QString section = ModuleSettings::section(engine.databaseId());
    {
        // What the tray window saved while the headless program ran.
        IniFile ini(setup->settingsFile());
        // This block ends the first IniFile's life before the engine writes the same file.
        ASSERT_TRUE(ini.load());
        ini.setValue(FormSettings::Section, QStringLiteral("edtValue_Value"), QStringLiteral("33"));
        ini.setValue(section, QStringLiteral("edtAvailProNbJour_Value"), QStringLiteral("77"));
        ini.setValue(section, QStringLiteral("cbxChamonixResa_Checked"), QStringLiteral("0"));
        SaveFormStorage(ini);
    }
    // Chamonix-Resa is made visible and AvailPro hidden; the save must leave the other values in
    // the file as the window left them.
    engine.saveChannelActivation({{ChamonixResaId, true}, {AvailProId, false}});
    EXPECT_TRUE(log.contains(QStringLiteral("Sauvegarde de la configuration")));
    IniFile ini(setup->settingsFile());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.value(FormSettings::Section, QStringLiteral("edtValue_Value")), QStringLiteral("33"));
    EXPECT_EQ(ini.value(section, QStringLiteral("edtAvailProNbJour_Value")), QStringLiteral("77"));
    ModuleSettings saved;
    saved.read(ini, engine.databaseId());
    // Visibility follows the argument, but a channel the window unticked stays unticked even when
    // it is made visible.
    EXPECT_TRUE(saved.channel(ChamonixResaId).visible);
    EXPECT_FALSE(saved.channel(ChamonixResaId).checked) << "unticked in the window: stays so";
    EXPECT_FALSE(saved.channel(AvailProId).visible);
    EXPECT_FALSE(saved.channel(AvailProId).checked);
}

TEST_F(UpdateRunTest, HeadlessSchedulerKeepsTheIntervalWithinItsModesBounds) {
    struct Case {
        int mode, stored, expected;
    };
    // Minutes are held within 15..59 and hours within 1..23, so 5 becomes 15 and 99 becomes 59, 0
    // becomes 1 and 99 becomes 23. A value of 30 in range is kept, and NoMode keeps any value,
    // here 99.
    for (const Case &c : {Case{FormSettings::Minutes, 5, 15}, Case{FormSettings::Minutes, 99, 59},
                          Case{FormSettings::Hours, 0, 1}, Case{FormSettings::Hours, 99, 23},
                          Case{FormSettings::Minutes, 30, 30}, Case{FormSettings::NoMode, 99, 99}}) {
        FormSettings form;
        form.frequencyMode = c.mode;
        form.value = c.stored;
        // A fresh scheduler for each case, so no case sees another's settings.
        RunScheduler scheduler(engine, start.lastUpload);
        scheduler.holdSettings(form, start.modules);
        EXPECT_EQ(scheduler.settings().form.value, c.expected)
            << "mode " << c.mode << ", stored " << c.stored;
    }
}

TEST_F(UpdateRunTest, RunIsSkippedWhileAnotherHoldsTheDataFolder) {
    // The same lock file name in the data folder, taken first by another holder so the run cannot
    // take it.
    DataFolderLock other(DataFolder() + QStringLiteral("UpdateRun.lock"));
    ASSERT_TRUE(other.tryLock());
    const UpdateRunResult skipped = run();
    // A skipped run logs no database or purge lines and sends no report: only the status lines,
    // the start line, the error and the end line.
    expectLines(runLines(log), {Disabled, QStringLiteral("Debut de la mise à jour"),
                                QStringLiteral("Erreur lors de la mise à jour"),
                                QStringLiteral("Erreur : ") + UpdateRun::LockedMessage,
                                QStringLiteral("Fin de la mise à jour"), Disabled});
    EXPECT_EQ(skipped.outcome, RunOutcome::Skipped);
    EXPECT_EQ(skipped.errorText, UpdateRun::LockedMessage + QStringLiteral("; "));
    EXPECT_TRUE(simulator.requests().isEmpty());
    // Told apart from a lock file that cannot be created at all (a folder this user cannot write).
    DataFolderLock second(DataFolder() + QStringLiteral("UpdateRun.lock"));
    EXPECT_FALSE(second.tryLock());
    EXPECT_TRUE(second.heldByAnother());
    // Unlike the held lock, this lock file cannot be created, so tryLock fails with heldByAnother
    // false; that flag tells the two failures apart.
    DataFolderLock nowhere(DataFolder() + QStringLiteral("missing/UpdateRun.lock"));
    EXPECT_FALSE(nowhere.tryLock());
    EXPECT_FALSE(nowhere.heldByAnother());

    // Once released, the same lock lets the next run through.
    other.unlock();
    EXPECT_EQ(run().errorText, QString());
}

TEST_F(UpdateRunTest, HeadlessSchedulerRunsWhenTheIntervalHasElapsedSinceTheLastRun) {
    QDateTime now = QDateTime::currentDateTime();
    // The wall clock is held fixed until the test moves it, so only this test's steps make the
    // interval elapse.
    setClockForTesting([&now] { return now; });
    FormSettings form;
    form.frequencyMode = FormSettings::Minutes;
    form.value = 15;
    form.autoUpdate = true;
    QList<UpdateRunResult> results;
    QObject::connect(&engine, &Engine::runFinished,
                     [&results](const UpdateRunResult &result) { results << result; });
    RunScheduler scheduler(engine, start.lastUpload);
    scheduler.holdSettings(form, start.modules);
    // Enabling automatic updates logs the "activées" line that becomes lines[0] below.
    scheduler.setAutoUpdate(form.autoUpdate);
    QTest::qWait(1300); // ticks within the interval start nothing
    EXPECT_TRUE(results.isEmpty());

    // 15 * 60 + 1 = 901 s after the fixed start, just past the 15-minute interval.
    now = now.addSecs(15 * 60 + 1);
    ASSERT_TRUE(QTest::qWaitFor([&results] { return !results.isEmpty(); }, 10000));
    QTest::qWait(1300); // the interval now counts from the run's end: no second run
    EXPECT_EQ(results.size(), 1);
    EXPECT_FALSE(scheduler.isRunning());
    QStringList lines = runLines(log);
    // Removed because the report can finish at any point among the scheduler's lines.
    lines.removeAll(Report); // comes whenever the report ends
    ASSERT_GE(lines.size(), 3);
    // The scheduler enables automatic updates, the run pauses them at its start and restores them
    // at its end.
    EXPECT_EQ(lines[0], QStringLiteral("Mises à jour automatiques activées"));
    EXPECT_EQ(lines[1], Disabled);
    EXPECT_EQ(lines.last(), QStringLiteral("Mises à jour automatiques activées"));
    EXPECT_EQ(results[0].errorText, QString());
    // Stopped before the scheduler goes out of scope.
    scheduler.stop();
}

TEST_F(UpdateRunTest, HeadlessSchedulerErrorIsLoggedOnceAndStartsNothing) {
    FormSettings form;
    form.frequencyMode = FormSettings::StartingTimes;
    // Hour 25 and minute 99 cannot be parsed, so every tick fails.
    form.startingTimes = {{QStringLiteral("25:99"), true}}; // a hand-edited file
    form.autoUpdate = true;
    QStringList shown;
    RunScheduler scheduler(engine, start.lastUpload);
    scheduler.holdSettings(form, start.modules);
    // Connected before automatic updates are enabled, so the first failure is caught.
    QObject::connect(&scheduler, &RunScheduler::tickFailed,
                     [&shown](const QString &message) { shown << message; });
    scheduler.setAutoUpdate(form.autoUpdate);
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return !shown.isEmpty(); }, 5000));
    QTest::qWait(2300); // more ticks fail the same way
    scheduler.stop();
    ASSERT_EQ(shown.size(), 1);
    // The failure is logged with the "Erreur : " prefix exactly once, and no run starts.
    EXPECT_EQ(log.count(QStringLiteral("Erreur : ") + shown.first()), 1) << log.join('\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Debut de la mise à jour")));
}

// A plan of its own: the database line, every channel's bookings, then every upload.
RunPlan downloadsFirst() {
    RunPlan plan;
    // No purge step is in the plan, so its log starts with the database line and lacks the head's
    // pause, start and purge lines.
    plan.steps = {{RunStep::Kind::Database},
                  RunStep::download(ChamonixResaId),
                  RunStep::download(AvailProId),
                  RunStep::upload(ChamonixResaId),
                  RunStep::upload(AvailProId)};
    // Without this flag the plan would send no counter report and log no Report line.
    plan.reportsCounters = true;
    return plan;
}

TEST_F(UpdateRunTest, PlanRunsItsStepsInItsOrderAndAFailedDownloadLeavesTheUploadToGo) {
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), {500, {}, "boom"});
    UpdateRunParameters parameters;
    parameters.modules = start.modules;
    // A fresh LastSuccessfulRun of the test's own, so the engine's recorded run is neither read
    // nor moved.
    LastSuccessfulRun lastSuccessfulRun;
    const UpdateRunResult result =
        UpdateRun(*engine.channelModule(), lastSuccessfulRun).execute(downloadsFirst(), parameters);
    EXPECT_TRUE(engine.waitForReports(20000));

    // The error as it reaches the log and the record; the result adds the channel prefix and "; ".
    const QString message = QStringLiteral("HTTP/1.1 500 Internal Server Error");
    expectLines(runLines(log), {QStringLiteral("Velmora Database : ") + dtmDatabase().DatabaseFullName(),
                                QStringLiteral("Début de la mise à jour du module Chamonix-Resa"),
                                QStringLiteral("Debut de la mise à jour du module AvailPro"),
                                QStringLiteral("Erreur lors de la mise à jour du module AvailPro"),
                                QStringLiteral("Erreur : AVAILPRO : ") + message,
                                QStringLiteral("Mise à jour du module Chamonix-Resa terminée avec succès"),
                                QStringLiteral("Fin de la mise à jour"), Report});
    QStringList order;
    for (const sim::RecordedRequest &request : simulator.requests())
        if (request.path != ChannelSimulator::reportPath())
            order << request.path;
    // AvailPro's failed download leaves its upload to go: its block ends there, with no success.
    EXPECT_EQ(order, (QStringList{ChannelSimulator::getBookingPath(ChamonixResaId),
                                  ChannelSimulator::getBookingPath(AvailProId),
                                  ChannelSimulator::updateInventoryPath(ChamonixResaId),
                                  ChannelSimulator::updateInventoryPath(AvailProId)}));
    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_EQ(result.errorText, QStringLiteral("AVAILPRO : ") + message + QStringLiteral("; "));
    // One row per channel, written when its block ends.
    const RunRecord &chamonix = result.channel(ChamonixResaId).record;
    EXPECT_TRUE(chamonix.uploaded && chamonix.downloaded);
    // The counts are Chamonix-Resa's own: one created booking.
    EXPECT_EQ(chamonix.counts, (BookingCounts{1, 0, 0}));
    EXPECT_EQ(chamonix.errorText, QString());
    const RunRecord &availPro = result.channel(AvailProId).record;
    // AvailPro's upload went although its download failed; its record keeps the bare message
    // without the channel prefix.
    EXPECT_TRUE(availPro.uploaded);
    EXPECT_FALSE(availPro.downloaded);
    EXPECT_EQ(availPro.errorText, message);
    // The report's counts are 0 because AvailPro's download, the source of the reported counts,
    // failed.
    EXPECT_EQ(reportQueries(),
              QStringList{ReportOf + "CREATED=0&MODIFIED=0&CANCELLED=0&ERROR="
                                     "AVAILPRO%20%3A%20HTTP/1.1%20500%20Internal%20Server%20Error%3B%20"});
}

TEST_F(UpdateRunTest, StopBetweenAChannelsStepsKeepsTheWorkOfEveryBlockBegun) {
    // Asked for as AvailPro's block begins: its answer is received and kept in the inbox, none
    // of it stored, then the run stops.
    QObject::connect(&engine, &Engine::logLine, [this](const QDateTime &, const QString &text) {
        if (text == QStringLiteral("Debut de la mise à jour du module AvailPro"))
            engine.requestStop();
    });
    UpdateRunParameters parameters;
    parameters.modules = start.modules;
    LastSuccessfulRun lastSuccessfulRun;
    const UpdateRunResult result =
        UpdateRun(*engine.channelModule(), lastSuccessfulRun).execute(downloadsFirst(), parameters);

    expectLines(runLines(log), {QStringLiteral("Velmora Database : ") + dtmDatabase().DatabaseFullName(),
                                QStringLiteral("Début de la mise à jour du module Chamonix-Resa"),
                                QStringLiteral("Debut de la mise à jour du module AvailPro"),
                                UpdateRun::StoppedMessage, QStringLiteral("Fin de la mise à jour")});
    EXPECT_EQ(result.outcome, RunOutcome::Stopped);
    // No upload and no report: the stop ends the run before the plan's upload steps.
    EXPECT_EQ(requestsTo(ChannelSimulator::updateInventoryPath(ChamonixResaId)) +
                  requestsTo(ChannelSimulator::updateInventoryPath(AvailProId)) +
                  requestsTo(ChannelSimulator::reportPath()),
              0);
    // Both records are kept as downloaded but not uploaded and marked stopped; AvailPro's counts
    // are zero because nothing of its answer was stored.
    for (const auto &[channel, counts] :
         {std::pair{ChamonixResaId, BookingCounts{1, 0, 0}}, std::pair{AvailProId, BookingCounts{0, 0, 0}}}) {
        const RunRecord &record = result.channel(channel).record;
        EXPECT_TRUE(record.downloaded && !record.uploaded) << channel.toStdString();
        EXPECT_EQ(record.counts, counts) << channel.toStdString();
        EXPECT_TRUE(record.stopped) << channel.toStdString();
        EXPECT_EQ(record.errorText, QString()) << channel.toStdString();
    }
    // AvailPro's answer survives as exactly one file in the Inbox, matching its id followed by
    // "-*.xml".
    EXPECT_EQ(QDir(setup->folder + QStringLiteral("/Inbox"))
                  .entryList({AvailProId + QStringLiteral("-*.xml")})
                  .size(),
              1);
}

// Under an English locale (a service's LANG=C.UTF-8 gives English names too) and in a zone with
// daylight saving: the French form, without month name or zone.
TEST(UpdateRunLines, NoChangeLineIsFrenchWhateverTheLocale) {
    // The current default is saved before switching, and restored before any expectation, so a
    // failure cannot leave English as the default for later tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QString winter, summer;
    // The times are formatted inside the zone, with no zone name; a winter and a summer time cover
    // both sides of daylight saving.
    velmora::test::inZone("Europe/Paris", [&] {
        winter = UpdateRun::noPlanningChangeLine(QDateTime(QDate(2026, 12, 13), QTime(10, 17, 59)));
        summer = UpdateRun::noPlanningChangeLine(QDateTime(QDate(2024, 7, 5), QTime(8, 0)));
    });
    QLocale::setDefault(previous);
    EXPECT_EQ(winter,
              QStringLiteral("Aucune modification de planning detectée depuis le 13/12/2026 10:17:59"));
    EXPECT_EQ(summer,
              QStringLiteral("Aucune modification de planning detectée depuis le 05/07/2024 08:00:00"));
}

// A channel that exists only in this test: one entry of the table and its settings keys are all
// it takes to be configured, run after the others, counted and saved.
class ThirdChannelTest : public UpdateRunTest {
protected:
    // A channel id that only this fixture adds to the table.
    static inline const QString BooknetId = QStringLiteral("BOOKNET");

    void SetUp() override {
        // The real table is copied and one entry appended, before the base SetUp, so startup
        // already sees three channels.
        QList<ChannelDefinition> channels = channelTable();
        ChannelDefinition booknet;
        booknet.id = BooknetId;
        booknet.displayName = QStringLiteral("Booknet");
        booknet.keyPrefix = QStringLiteral("Booknet");
        booknet.gridKeyName = QStringLiteral("Booknet");
        booknet.defaultRoomType = QStringLiteral("Type3");
        booknet.startLine = QStringLiteral("Début de la mise à jour du module Booknet");
        channels.append(booknet);
        setChannelTableForTesting(channels);
        // Its answer holds one created and one cancelled booking, which the test reads back as {1,
        // 0, 1}.
        simulator.setResponse(ChannelSimulator::getBookingPath(BooknetId),
                              {200, {}, ShellSetup::bookings({{"B1", "Create"}, {"B2", "Cancel"}})});
        // The base SetUp runs last, after the table and the simulator's response are in place.
        UpdateRunTest::SetUp();
    }
    void TearDown() override {
        // The base teardown runs first, and only then is the channel table override cleared with
        // an empty list.
        UpdateRunTest::TearDown();
        setChannelTableForTesting({});
    }
};

TEST_F(ThirdChannelTest, RunsAfterTheOthersWithItsOwnSettingsAndCounts) {
    const UpdateRunResult result = run();
    EXPECT_EQ(result.errorText, QString());
    expectLines(runLines(log),
                head() + QStringList{ChamonixSuccess[0], AvailProSuccess[0],
                                     QStringLiteral("Début de la mise à jour du module Booknet"),
                                     ChamonixSuccess[1], AvailProSuccess[1],
                                     QStringLiteral("Mise à jour du module Booknet terminée avec succès"),
                                     QStringLiteral("Fin de la mise à jour"), Disabled, Report});
    // The first recorded request is left in, so indexes 1 and 2 are the other channels' downloads
    // and 3 is Booknet's. Indexes 4 and 5 are their uploads and 6 is Booknet's.
    QStringList order;
    for (const sim::RecordedRequest &request : simulator.requests())
        order << request.path;
    // Its bookings after the others', its upload after theirs.
    EXPECT_EQ(order.value(3), QStringLiteral("/booknet/GetBooking"));
    EXPECT_EQ(order.value(6), QStringLiteral("/booknet/UpdateInventory"));
    ASSERT_EQ(simulator.requests(QStringLiteral("/booknet/GetBooking")).size(), 1);
    EXPECT_TRUE(
        simulator.requests(QStringLiteral("/booknet/GetBooking")).first().body.contains("user-BOOKNET"));
    EXPECT_EQ(result.channel(BooknetId).counts, (BookingCounts{1, 0, 1}));
    EXPECT_TRUE(result.channel(BooknetId).activated);
    // The counter report keeps AvailPro's counts.
    EXPECT_EQ(reportQueries(), QStringList{ReportOf + "CREATED=2&MODIFIED=1&CANCELLED=1&ERROR="});
    EXPECT_EQ(
        setup->selectOnHotel(QStringLiteral("select distinct txtDistributeurSejourInternet from "
                                            "t_SejourInternet where txtReferenceSejourInternet like 'B%'")),
        QStringList{"Booknet"});

    // Saving with the run's modules writes the third channel's checkbox and room-type keys next to
    // the others'.
    engine.saveSettings(start.form, result.modules);
    IniFile ini(setup->settingsFile());
    ASSERT_TRUE(ini.load());
    const QString section = ModuleSettings::section(engine.databaseId());
    EXPECT_EQ(ini.value(section, QStringLiteral("cbxBooknet_Checked")), QStringLiteral("True"));
    // The room type falls back to the entry's defaultRoomType, "Type3", because nothing else set
    // it.
    EXPECT_EQ(ini.value(section, QStringLiteral("cbxBooknetTypeChambre_Text")), QStringLiteral("Type3"));
}

} // namespace
