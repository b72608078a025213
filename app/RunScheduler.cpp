#include "app/RunScheduler.h"

#include "app/Engine.h"
#include "app/ReactiveDecision.h"
#include "common/ChannelTable.h"
#include "common/Clock.h"
#include "common/Error.h"

#include <QTimer>
#include <algorithm>

namespace velmora {

namespace {

class EngineTarget : public RunTarget {
public:
    explicit EngineTarget(Engine &engine)
        : m_engine(engine) {}
    void postRun(const UpdateRunParameters &parameters) override { m_engine.postRun(parameters); }
    void postLog(const QString &text, LogKind kind) override { m_engine.postLog(text, kind); }
    void postAutoUpdateState(bool active) override { m_engine.postAutoUpdateState(active); }

private:
    Engine &m_engine;
};

// A moment on the monotonic clock as a date on the wall clock's scale now, for the decisions,
// which measure intervals as differences of dates: the difference is then the monotonic one.
QDateTime onWallScale(const std::optional<qint64> &moment, const QDateTime &now, qint64 nowMs) {
    return moment ? now.addMSecs(*moment - nowMs) : QDateTime();
}

// The monotonic moment of `end`, a date of a run that ended an instant ago (its result is
// queued to here at once): the wall clock's distance from it to now, taken off now. None
// without a date.
std::optional<qint64> monotonicOf(const QDateTime &end, const QDateTime &now, qint64 nowMs) {
    if (!end.isValid())
        return std::nullopt;
    return nowMs - end.msecsTo(now);
}

} // namespace

RunScheduler::RunScheduler(Engine &engine, const QDateTime &lastUpload, QObject *parent)
    : QObject(parent)
    , m_ownTarget(std::make_unique<EngineTarget>(engine))
    , m_target(m_ownTarget.get())
    , m_timer(new QTimer(this))
    , m_lastUpload(lastUpload)
    , m_uploadMs(monotonicOf(lastUpload, currentDateTime(), monotonicMs())) {
    setUpClock();
    connect(&engine, &Engine::runFinished, this, &RunScheduler::runFinished, Qt::QueuedConnection);
}

RunScheduler::RunScheduler(RunTarget &target, const QDateTime &lastUpload, QObject *parent)
    : QObject(parent)
    , m_target(&target)
    , m_timer(new QTimer(this))
    , m_lastUpload(lastUpload)
    , m_uploadMs(monotonicOf(lastUpload, currentDateTime(), monotonicMs())) {
    setUpClock();
}

void RunScheduler::setUpClock() {
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &RunScheduler::tick);
}

RunScheduler::~RunScheduler() = default;

void RunScheduler::readSettingsFrom(std::function<RunSettings()> source) {
    m_source = std::move(source);
}

void RunScheduler::holdSettings(const FormSettings &form, const ModuleSettings &modules) {
    m_source = nullptr;
    m_held = {form, modules};
    FormSettings &held = m_held.form;
    held.value = Scheduler::UpdateFrequencyControls(held.frequencyMode).applyTo(held.value, false);
    held.reactiveDelay = std::clamp(held.reactiveDelay, FormSettings::MinimumReactiveDelay,
                                    FormSettings::MaximumReactiveDelay);
    held.reactivePullSeconds = std::clamp(held.reactivePullSeconds, FormSettings::MinimumReactivePull,
                                          FormSettings::MaximumReactivePull);
}

RunSettings RunScheduler::settings() const {
    return m_source ? m_source() : m_held;
}

void RunScheduler::setAutoUpdate(bool on) {
    m_target->postAutoUpdateState(on);
    m_autoUpdate = on;
    if (on) {
        const QDateTime now = currentDateTime();
        m_switchedOn = now;
        m_switchedOnMs = monotonicMs();
        m_lastActivation = now;
        m_lastLook = now;
        m_lastPull = now;
        m_activationMs = m_lookMs = m_pullMs = monotonicMs();
    }
    arm();
}

bool RunScheduler::startRun(bool scheduled, bool simulation) {
    if (m_running || m_stopped)
        return false;
    UpdateRunParameters parameters;
    parameters.scheduled = scheduled;
    parameters.simulation = simulation;
    parameters.autoUpdateActive = m_autoUpdate;
    parameters.modules = settings().modules;
    post(parameters);
    return true;
}

void RunScheduler::stop() {
    m_stopped = true;
    arm();
}

void RunScheduler::resume() {
    m_stopped = false;
    arm();
}

void RunScheduler::arm() {
    if (m_autoUpdate && !m_running && !m_stopped)
        m_timer->start();
    else
        m_timer->stop();
}

void RunScheduler::tick() {
    if (m_running || m_stopped || !m_autoUpdate)
        return;
    UpdateRunParameters parameters;
    parameters.scheduled = true;
    parameters.simulation = false;
    parameters.autoUpdateActive = true;
    bool due = false;
    try {
        const RunSettings current = settings();
        const QDateTime now = currentDateTime();
        const qint64 nowMs = monotonicMs();
        parameters.modules = current.modules;
        if (m_scheduler.tick(current.form, onWallScale(m_activationMs, now, nowMs), now)) {
            due = true;
        } else {
            const ReactiveAction action = ReactiveDecision::decide(
                current.form, onWallScale(m_lookMs, now, nowMs), onWallScale(m_pullMs, now, nowMs), now);
            if (action.look) {
                // A look that finds another run in progress is not repeated before the next one.
                m_lastLook = now;
                m_lookMs = nowMs;
                parameters.kind = RunKind::Push;
                due = true;
            } else if (action.pull) {
                parameters.kind = RunKind::Pull;
                due = true;
            }
        }
        m_lastTickError.clear();
    } catch (const std::exception &e) {
        // A hand-edited starting time fails every second: it is logged and shown once.
        const QString message = errorMessage(e);
        if (message == m_lastTickError)
            return;
        m_lastTickError = message;
        // Unattended, the operation log is where staff look for why a run did not start.
        m_target->postLog(QStringLiteral("Erreur : ") + message, LogKind::Error);
        emit tickFailed(message);
        return;
    }
    if (due)
        post(parameters);
}

QDateTime RunScheduler::lookSince() const {
    // A planning change made while the program was stopped is pushed at the first look.
    // The earlier of the date it was and the date that is as far back on the monotonic clock:
    // after the clock was set back, the changes the hotel application dated on its clock since
    // then show earlier than the upload; after it was set forward, those dated before show earlier
    // than its monotonic moment.
    const QDateTime &wall = m_lastUpload.isValid() ? m_lastUpload : m_switchedOn;
    const std::optional<qint64> &moment = m_lastUpload.isValid() ? m_uploadMs : m_switchedOnMs;
    if (!moment || !wall.isValid())
        return wall;
    const QDateTime monotonic = onWallScale(moment, currentDateTime(), monotonicMs());
    return monotonic < wall ? monotonic : wall;
}

QDateTime RunScheduler::lookSince(const QString &channel) const {
    const ChannelMemory memory = m_channelMemory.value(channel);
    if (!memory.lastUpload.isValid() || !memory.uploadMs)
        return lookSince();
    // As lookSince: the earlier of the date and the date as far back on the monotonic clock.
    const QDateTime monotonic = onWallScale(memory.uploadMs, currentDateTime(), monotonicMs());
    return monotonic < memory.lastUpload ? monotonic : memory.lastUpload;
}

std::optional<QDateTime> RunScheduler::nextAttempt(const QString &channel) const {
    const std::optional<qint64> retryAt = m_channelMemory.value(channel).backoff.retryAtMs();
    if (!retryAt)
        return std::nullopt;
    return onWallScale(retryAt, currentDateTime(), monotonicMs());
}

void RunScheduler::completeParameters(UpdateRunParameters &parameters) const {
    if (parameters.kind == RunKind::Full)
        return;
    const qint64 nowMs = monotonicMs();
    for (const ChannelDefinition &channel : channelTable()) {
        const ChannelMemory memory = m_channelMemory.value(channel.id);
        if (parameters.kind == RunKind::Push)
            parameters.channelSince.insert(channel.id, lookSince(channel.id));
        if (memory.backoff.waiting(nowMs))
            parameters.waitingSince.insert(channel.id, memory.failedAt);
        if (memory.backoff.failures() > 0)
            parameters.failingChannels << channel.id;
    }
    parameters.failureReportDue =
        !m_failureReportMs || nowMs - *m_failureReportMs >= RetryBackoff::LongestWaitMs;
    if (parameters.kind != RunKind::Push)
        return;
    parameters.planningSince = lookSince();
    parameters.previousLookFailed = m_lookFailing;
}

void RunScheduler::rememberChannels(const UpdateRunResult &result, const QDateTime &now, qint64 nowMs) {
    if (result.simulation)
        return;
    for (const QString &channel : result.rearmed)
        m_channelMemory[channel].backoff.reset();
    for (const ChannelRunResult &entry : result.channels) {
        const RunRecord &record = entry.record;
        // No row: the run did not reach the channel. A stop is neither a success nor a failure.
        if (!record.runStart.isValid() || record.stopped)
            continue;
        ChannelMemory &memory = m_channelMemory[entry.channel];
        if (record.failed()) {
            memory.backoff.failed(nowMs);
            memory.failedAt = result.start;
            continue;
        }
        memory.backoff.reset();
        if (record.uploaded) {
            memory.lastUpload = result.start;
            memory.uploadMs = monotonicOf(result.start, now, nowMs);
        }
    }
    if (result.reported && !result.errorText.isEmpty())
        m_failureReportMs = nowMs;
}

void RunScheduler::post(const UpdateRunParameters &parameters) {
    UpdateRunParameters completed = parameters;
    completeParameters(completed);
    // All state first: a target that runs at once hands the result back inside postRun.
    m_running = true;
    arm();
    emit runStarted(completed);
    m_target->postRun(completed);
}

void RunScheduler::runFinished(const UpdateRunResult &result) {
    m_running = false;
    const QDateTime now = currentDateTime();
    const qint64 nowMs = monotonicMs();
    if (result.uploaded.isValid()) {
        m_lastUpload = result.uploaded;
        m_uploadMs = monotonicOf(result.uploaded, now, nowMs);
    }
    if (result.kind == RunKind::Push) {
        // A deferred look, or one that a general error cut short, says nothing of the query.
        if (result.outcome != RunOutcome::Deferred && result.generalError.isEmpty())
            m_lookFailing = !result.lookFailure.isEmpty();
        // A look that found a change downloaded the bookings first: that was a pull.
        if (result.downloadAttempted && !result.simulation) {
            m_lastPull = result.end;
            m_pullMs = monotonicOf(result.end, now, nowMs);
        }
    } else if (result.outcome != RunOutcome::Skipped && result.outcome != RunOutcome::Deferred &&
               !result.simulation) {
        // A download took place (a full run's too): the next pull counts from its end. A pull
        // that found the data folder held tries again at the next tick.
        m_lastPull = result.end;
        m_pullMs = monotonicOf(result.end, now, nowMs);
    }
    rememberChannels(result, now, nowMs);
    if (!m_source)
        m_held.modules = result.modules;
    // Only a full run restores automatic updates, which moves the schedule's reference.
    if (m_autoUpdate && result.kind == RunKind::Full) {
        m_lastActivation = result.end.isValid() ? result.end : now;
        m_activationMs = result.end.isValid() ? monotonicOf(result.end, now, nowMs) : nowMs;
    }
    arm();
    emit runEnded(result);
}

std::optional<QDateTime> RunScheduler::nextRun() const {
    if (!m_autoUpdate || m_stopped)
        return std::nullopt;
    return Scheduler::nextRun(settings().form, m_lastActivation, currentDateTime());
}

} // namespace velmora
