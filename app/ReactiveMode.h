#pragma once

#include "app/FormSettings.h"
#include "app/ModuleSettings.h"
#include "app/UpdateRun.h"

#include <QDateTime>
#include <optional>

namespace velmora {

// What a front end remembers of the reactive mode between its ticks: the last look at the
// planning, the last download of the bookings, and when automatic updates were switched on. The
// window and the headless scheduler each hold one and ask it, at a tick that started no
// scheduled run, which reactive run to post (ReactiveDecision decides; a look comes before a
// pull, which then waits for the next tick).
class ReactiveMode {
public:
    // Automatic updates were switched on at `now`: both intervals count from there, and the
    // looks compare with it until the engine has uploaded.
    void switchedOn(const QDateTime &now);
    // The run to post now, if any.
    std::optional<UpdateRunParameters> tick(const FormSettings &form, const ModuleSettings &modules,
                                            const QDateTime &now);
    // A run of any kind ended: a download that took place moves the pull's interval.
    void runFinished(const UpdateRunResult &result);

    QDateTime lastLook() const { return m_lastLook; }
    QDateTime lastPull() const { return m_lastPull; }

private:
    QDateTime m_switchedOn;
    QDateTime m_lastLook;
    QDateTime m_lastPull;
};

} // namespace velmora
