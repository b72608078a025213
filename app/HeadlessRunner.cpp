#include "app/HeadlessRunner.h"

#include "app/Engine.h"
#include "app/EngineThread.h"
#include "app/HeadlessFrontEnd.h"
#include "app/RunScheduler.h"
#include "app/StartupSequence.h"
#include "app/StopSignals.h"
#include "channels/CounterReport.h"
#include "channels/TdtmMain.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "database/TdtmDatabase.h"
#include "log/ConsoleLines.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace velmora {

namespace {

// Log lines mirrored on standard output as they are written, one flushed line each, with the
// priority of their kind under the journal.
void printLogLine(const QDateTime &when, const QString &text, LogKind kind) {
    // The journal dates every line itself: a second date would only repeat it.
    static const bool journal = isJournalStream(::fileno(stdout));
    writeConsoleLines(
        stdout,
        journal ? text : when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + text,
        kind);
}

int runOnce(EngineThread &thread, Engine &engine, const EngineStart &start, bool simulation) {
    // The run is asked for now: a signal from here on stops it.
    engine.clearStop();
    const StopSignals stopSignals([&engine] { engine.requestStop(); });
    UpdateRunParameters parameters;
    parameters.scheduled = false;
    parameters.simulation = simulation;
    parameters.autoUpdateActive = false; // no scheduler in this process
    parameters.modules = start.modules;
    UpdateRunResult result;
    // The main loop serves the stop signals while the engine runs; the run's end ends it.
    QObject session;
    EngineThread::Failure failure;
    thread.call(
        &session,
        [&engine, &result, parameters] {
            result = engine.runUpdate(parameters);
            // A run started from cron is reported too: the program waits for its report.
            engine.waitForReports(CounterReport::ReadTimeoutMs);
        },
        [&failure](EngineThread::Failure left) {
            failure = std::move(left);
            QCoreApplication::quit();
        });
    QCoreApplication::exec();
    if (failure)
        std::rethrow_exception(failure);
    // The schedule and the channel grid are the tray window's; a run changes only the channels'
    // activation.
    thread.submit([&] { engine.saveChannelActivation(result.activation()); }).get();
    return result.succeeded() ? 0 : 1;
}

int runScheduler(EngineThread &thread, Engine &engine, const EngineStart &start, HeadlessFrontEnd &front) {
    // The schedule and the channel grid are those of the settings file, as the window would use
    // them.
    RunScheduler scheduler(engine, start.lastUpload);
    scheduler.holdSettings(start.form, start.modules);
    QObject::connect(&scheduler, &RunScheduler::tickFailed,
                     [&front](const QString &message) { front.showError(message); });
    const StopSignals stopSignals([&engine, &scheduler] {
        // No tick may post a run once the stop is asked for.
        scheduler.stop();
        engine.requestStop();
        QCoreApplication::quit();
    });
    scheduler.setAutoUpdate(start.form.autoUpdate);
    // A service that will never update is a fault to see in the journal, not a line of information.
    if (!start.form.autoUpdate)
        engine.postLog(QStringLiteral("Attention : les mises à jour automatiques sont désactivées dans %1 "
                                      "([Form] actState_Checked) : ce service n'enverra rien aux canaux. "
                                      "Activez-les dans la fenêtre, ou relancez velmora-tarvix Setup.")
                           .arg(GetDataFileName(SettingsFileName, true)),
                       LogKind::Warning);
    QCoreApplication::exec();
    scheduler.stop();
    // Queued behind a run in progress, which the stop request ends at its next step. The
    // channel module holds the activation of the last configuration refresh.
    thread.submit([&] { engine.saveChannelActivation(engine.channelActivation()); }).get();
    return 0;
}

} // namespace

int runHeadless(const LaunchOptions &options, InstanceGuard &) {
    // A service stop during the start-up ends the program through its shutdown once the start-up
    // is over, not in the middle of it.
    StopSignals::catchSignals();
    // Qt's own warnings reach the journal with their priority too.
    const ConsoleMessageHandler previousHandler = routeQtMessagesToConsole();
    HeadlessFrontEnd front(options.regenerateCalendar);
    setFrontEnd(&front);
    int exitCode = 0;
    {
        EngineThread thread;
        Engine *engine = nullptr;
        bool started = false;
        try {
            // No loop runs yet, and the start-up's question is answered from the arguments: the
            // main thread may simply wait.
            thread.submit([] { StartupSequence::run(); }).get();
            engine = Engine::create(thread);
            QObject::connect(engine, &Engine::logLine, engine, &printLogLine, Qt::DirectConnection);
            QObject::connect(
                engine, &Engine::errorOccurred, engine,
                [&front](const QString &message) { front.showError(message); }, Qt::DirectConnection);
            EngineStart start;
            thread.submit([&] { start = engine->startUp(); }).get();
            started = start.logOpen;
            if (!started)
                exitCode = 2; // the log's error has been shown
            else if (options.mode == LaunchOptions::Mode::Headless)
                exitCode = runScheduler(thread, *engine, start, front);
            else
                exitCode = runOnce(thread, *engine, start, options.mode == LaunchOptions::Mode::Simulate);
        } catch (const std::exception &e) {
            front.showError(errorMessage(e));
            exitCode = started ? 1 : 2;
        }
        if (engine)
            Engine::destroy(thread, engine);
        else
            thread.submit([] { destroyDtmDatabase(); }).get();
    }
    setFrontEnd(nullptr);
    restoreConsoleMessages(previousHandler);
    return exitCode;
}

} // namespace velmora
