#pragma once

#include "app/FormSettings.h"

#include <QDateTime>

namespace velmora {

// What one tick of the reactive mode asks of the engine.
struct ReactiveAction {
    bool look = false; // ask whether the planning changed, and push the availabilities when it did
    bool pull = false; // download the bookings

    bool operator==(const ReactiveAction &) const = default;
};

// The reactive mode's decision, free of timers and widgets like the scheduler's: the
// RunScheduler's one-second clock asks it at each tick that no run occupies and that starts no
// scheduled run. Nothing is asked unless automatic updates are on, the reactive box is ticked and
// the scheduler's day and "Pas avant le" tests pass. Then:
//   - a look when at least `reactiveDelay` seconds passed since the last look;
//   - a pull when at least `reactivePullSeconds` seconds passed since the last pull.
// The RunScheduler keeps both times: it sets them to the moment automatic updates are switched on,
// moves the look's to each look made (a look that found another run in progress counts: it waits
// for the next one), and the pull's to the end of each download that took place, each on the
// monotonic clock, handed here on the wall clock's scale: only their distances to `now` count,
// and `now`'s date and time decide the day and "Pas avant le". An invalid time is as far back as
// can be.
class ReactiveDecision {
public:
    static ReactiveAction decide(const FormSettings &settings, const QDateTime &lastLook,
                                 const QDateTime &lastPull, const QDateTime &now);
};

} // namespace velmora
