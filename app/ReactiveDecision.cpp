/*
 * Decides what one reactive tick asks for. Each of the look and the pull compares the time since
 * its last occurrence with its interval, given in seconds.
 */
#include "app/ReactiveDecision.h"

#include "app/Scheduler.h"

namespace velmora {

namespace {

bool elapsed(const QDateTime &since, const QDateTime &now, qint64 intervalMs) {
    // An invalid `since` counts as elapsed. With reactiveDelay 30, the interval is 30000 ms, so a
    // look is due once msecsTo reaches 30000.
    return !since.isValid() || since.msecsTo(now) >= intervalMs;
}

} // namespace

ReactiveAction ReactiveDecision::decide(const FormSettings &settings, const QDateTime &lastLook,
                                        const QDateTime &lastPull, const QDateTime &now) {
    ReactiveAction action;
    if (!settings.autoUpdate || !settings.reactive || !Scheduler::dayAndNotBeforePass(settings, now))
        return action;
    action.look = elapsed(lastLook, now, qint64(settings.reactiveDelay) * 1000);
    action.pull = elapsed(lastPull, now, qint64(settings.reactivePullSeconds) * 1000);
    return action;
}

} // namespace velmora
