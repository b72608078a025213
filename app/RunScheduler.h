#pragma once

#include "app/FormSettings.h"
#include "app/ModuleSettings.h"
#include "app/Scheduler.h"
#include "app/UpdateRun.h"
#include "common/RetryBackoff.h"
#include "log/LogKind.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace velmora {

class Engine;

// What the scheduler asks of the engine: the Engine itself (RunScheduler's engine constructor),
// or a fake in a test, which hands the results back through RunScheduler::runFinished.
class RunTarget {
public:
    virtual ~RunTarget() = default;
    // Queues a run; its result comes back to runFinished.
    virtual void postRun(const UpdateRunParameters &parameters) = 0;
    virtual void postLog(const QString &text, LogKind kind) = 0;
    // The log line of automatic updates switched on or off.
    virtual void postAutoUpdateState(bool active) = 0;
};

// The schedule and the channel grid that a tick and a run read.
struct RunSettings {
    FormSettings form;
    ModuleSettings modules;
};

// The one scheduler of both front ends, free of widgets: the tray window and the headless
// service each create one, give it their settings and follow its signals; neither holds any
// scheduling state.
//
// Its one-second clock runs while automatic updates are on, no run is in progress and the
// scheduler is not stopped. Each tick asks, on the settings as they are now (the clock is
// `currentDateTime`, which a test sets):
//  1. the Scheduler, whether a scheduled run is due: its minute and hour intervals count from
//     `lastActivation`, the moment automatic updates were switched on, which the end of every full
//     run that ends with them on moves;
//  2. otherwise the reactive mode (ReactiveDecision), whether a look at the planning (Push) or a
//     download of the bookings (Pull) is due; a look goes first and the pull waits for the next
//     tick. The look's interval counts from the last look posted (a look that found another run
//     holding the data folder is retried at the next one, not sooner); the pull's from the
//     switch-on and then from the end of each download that took place (a full run's, and a
//     look's that found a change and downloaded before it uploaded, included).
// One run at a time: a run, posted by a tick or asked for (`startRun`), stops the clock until its
// result comes back (`runFinished`).
//
// Intervals are measured on the monotonic clock (monotonicMs): a system clock set back or forward,
// or a change of summer/winter time, neither holds back nor hastens a run; each reference keeps
// its monotonic moment beside the date shown.
//
// A look compares the planning with `lookSince`: the start of the last real upload (the run
// history's at start-up, then each result's `uploaded`), else the switch-on moment. A look whose
// query failed is remembered, so that the next looks, while they keep failing, are posted with
// `previousLookFailed` and do not write the failure again; a look that goes through clears it; a
// deferred look leaves it as it was.
//
// Each channel keeps its own memory too: the start of its last real upload (its look's
// reference: a change it received is not sent to it again) and, when its exchange failed, its
// RetryBackoff: the reactive cycles pass it until its wait is over (30 s, then 1, 2, 4, 8 and
// 15 minutes at most), unless a planning change recorded after its failure makes it go at once.
// A success, or that new change, ends the wait. Scheduled and asked-for full runs go whatever the
// waits are, and count as any run. A reactive cycle that only repeats the failures of channels
// already failing sends no counter report, unless the last report of a failure is 15 minutes old.
//
// A tick that raises (a hand-edited starting time that is no time) starts nothing; its message is
// logged ("Erreur : " + message) and emitted through `tickFailed` once, not again at each tick
// while it stays the same.
class RunScheduler : public QObject {
    Q_OBJECT
public:
    // Over the engine: the runs are posted to it and their results followed (queued: the engine
    // emits on its own thread). `lastUpload` is EngineStart::lastUpload.
    RunScheduler(Engine &engine, const QDateTime &lastUpload, QObject *parent = nullptr);
    // Over any target; the results come through `runFinished`.
    RunScheduler(RunTarget &target, const QDateTime &lastUpload, QObject *parent = nullptr);
    ~RunScheduler() override;

    // The window: its controls, read at each tick and for each run.
    void readSettingsFrom(std::function<RunSettings()> source);
    // The headless service: the settings file's values, held here with the interval brought within
    // its mode's bounds as the window's controls would hold it (a hand-edited file may go beyond);
    // the grid then follows each run's channel activation.
    void holdSettings(const FormSettings &form, const ModuleSettings &modules);
    RunSettings settings() const;

    // SetAutoUpdateState: the log line; switching on restarts the intervals from now; the clock
    // runs while on.
    void setAutoUpdate(bool on);
    bool isAutoUpdateOn() const { return m_autoUpdate; }
    // A full run now with the settings as they are ("Mettre à jour", "Simuler", or a scheduled
    // one). False, and nothing posted, while a run is in progress or the scheduler is stopped.
    bool startRun(bool scheduled, bool simulation);
    // The program is leaving: no tick, no run, the clock not re-armed after the run in progress.
    void stop();
    // Back from `stop` (a close that failed to save): the clock runs again when it should.
    void resume();
    bool isStopped() const { return m_stopped; }

    // One tick of the clock; the timer's, or a test's.
    void tick();
    // What the scheduler adds to a run it posts: for a look, `planningSince` (lookSince) and
    // `previousLookFailed`; other kinds are left as they are.
    void completeParameters(UpdateRunParameters &parameters) const;
    // A run ended, whoever asked for it.
    void runFinished(const UpdateRunResult &result);

    bool isRunning() const { return m_running; }
    QDateTime lastActivation() const { return m_lastActivation; }
    // The start of the last real upload; invalid until there is one.
    QDateTime lastUpload() const { return m_lastUpload; }
    QDateTime lookSince() const;
    QDateTime lastLook() const { return m_lastLook; }
    QDateTime lastPull() const { return m_lastPull; }
    bool lookFailing() const { return m_lookFailing; }
    // The channel's look's reference: the start of its own last real upload, else lookSince.
    QDateTime lookSince(const QString &channel) const;
    // When the reactive cycle tries a failing channel again; none while it is not failing.
    std::optional<QDateTime> nextAttempt(const QString &channel) const;
    int failures(const QString &channel) const { return m_channelMemory.value(channel).backoff.failures(); }
    // When the next scheduled run starts (Scheduler::nextRun on the settings as they are now);
    // none while automatic updates are off or the scheduler is stopped. During a run, the one
    // after it, as the schedule stands.
    std::optional<QDateTime> nextRun() const;
    // The one-second clock: the window names it as its component.
    QTimer *timer() const { return m_timer; }

Q_SIGNALS:
    // Before the run is posted; after `isRunning` became true.
    void runStarted(const velmora::UpdateRunParameters &parameters);
    // After the scheduler took the result in.
    void runEnded(const velmora::UpdateRunResult &result);
    void tickFailed(const QString &message);

private:
    void setUpClock();
    void post(const UpdateRunParameters &parameters);
    void arm();
    // Each channel's reference and failure's wait, after a run.
    void rememberChannels(const UpdateRunResult &result, const QDateTime &now, qint64 nowMs);

    std::unique_ptr<RunTarget> m_ownTarget;
    RunTarget *m_target;
    std::function<RunSettings()> m_source;
    RunSettings m_held;
    Scheduler m_scheduler;
    QTimer *m_timer;
    bool m_autoUpdate = false;
    bool m_running = false;
    bool m_stopped = false;
    QDateTime m_switchedOn;     // automatic updates last switched on: the looks' first reference
    QDateTime m_lastActivation; // the schedule's reference
    QDateTime m_lastLook;
    QDateTime m_lastPull;
    QDateTime m_lastUpload;
    // The same moments on the monotonic clock; none: as far back as can be.
    std::optional<qint64> m_activationMs;
    std::optional<qint64> m_lookMs;
    std::optional<qint64> m_pullMs;
    std::optional<qint64> m_switchedOnMs;
    std::optional<qint64> m_uploadMs;
    bool m_lookFailing = false;
    struct ChannelMemory {
        QDateTime lastUpload; // its last real upload's start
        std::optional<qint64> uploadMs;
        RetryBackoff backoff;
        QDateTime failedAt; // the start of the run that failed last
    };
    QHash<QString, ChannelMemory> m_channelMemory;
    std::optional<qint64> m_failureReportMs; // the last counter report that carried a failure
    QString m_lastTickError; // the tick's error reported last: a repeat is neither logged nor shown
};

} // namespace velmora
