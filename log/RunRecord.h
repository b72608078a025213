#pragma once

#include "common/BookingCounts.h"
#include "common/Error.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// Why a run ran, as the history of runs tells them apart.
enum class RunOrigin { Scheduled, Manual, Simulation, ReactivePush, ReactivePull };

// The stored name of an origin: "scheduled", "manual", "simulation", "reactive push",
// "reactive pull".
QString runOriginName(RunOrigin origin);
// The name read back; raises Error for a name that is none of the above.
RunOrigin runOriginFromName(const QString &name);
// What the window shows: "Programmée", "Manuelle", "Simulation", "Envoi réactif",
// "Récupération réactive".
QString runOriginLabel(RunOrigin origin);

// One channel's block of one run, as the history keeps it.
struct RunRecord {
    QDateTime runStart; // the run's start: the rows of one run share it
    QString channel;    // identifier, as in the channel table
    RunOrigin origin = RunOrigin::Manual;
    QDateTime start; // the channel block's start and end
    QDateTime end;
    bool uploaded = false;      // the availabilities were sent (or, in a simulation, written)
    bool downloaded = false;    // the bookings were downloaded and stored (a simulation: its step ran)
    int availabilitiesSent = 0; // counts sent (0 when the block sent none)
    BookingCounts counts;       // bookings stored in the block
    QString errorText;          // the block's failures ("m1; m2"); empty: none
    // The kind of the block's first failure (Other when it did not fail), for the advice shown.
    FailureKind failureKind = FailureKind::Other;
    // A stop asked by the user or the service ("Stop !", SIGTERM) cut the block short: it is
    // neither a success nor, by itself, a failure. `errorText` keeps the failures met before it.
    bool stopped = false;
    // The block's upload step found nothing new to send (no planning change, no new booking): the
    // channel still holds current availabilities, as of the block's end.
    bool upToDate = false;

    bool failed() const { return !errorText.isEmpty(); }
    // Went through: no failure and no stop.
    bool succeeded() const { return !failed() && !stopped; }
    bool operator==(const RunRecord &) const = default;
};

} // namespace velmora
