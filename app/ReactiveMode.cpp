#include "app/ReactiveMode.h"

#include "app/ReactiveDecision.h"

namespace velmora {

void ReactiveMode::switchedOn(const QDateTime &now) {
    m_switchedOn = now;
    m_lastLook = now;
    m_lastPull = now;
}

std::optional<UpdateRunParameters> ReactiveMode::tick(const FormSettings &form, const ModuleSettings &modules,
                                                      const QDateTime &now) {
    const ReactiveAction action = ReactiveDecision::decide(form, m_lastLook, m_lastPull, now);
    if (!action.look && !action.pull)
        return std::nullopt;
    UpdateRunParameters parameters;
    parameters.scheduled = true;
    parameters.simulation = false;
    parameters.autoUpdateActive = true;
    parameters.modules = modules;
    if (action.look) {
        // A look that finds another run in progress is not repeated before the next one.
        m_lastLook = now;
        parameters.kind = RunKind::Push;
        parameters.planningSince = m_switchedOn;
    } else {
        parameters.kind = RunKind::Pull;
    }
    return parameters;
}

void ReactiveMode::runFinished(const UpdateRunResult &result) {
    // A pull that found the data folder held tries again at the next tick. A full run downloads
    // the bookings too, so the next pull counts from its end.
    if (result.outcome == RunOutcome::Skipped || result.outcome == RunOutcome::Deferred ||
        result.simulation || result.kind == RunKind::Push)
        return;
    m_lastPull = result.end;
}

} // namespace velmora
