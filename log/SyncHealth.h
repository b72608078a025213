#pragma once

#include "log/RunRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace velmora {

class RunHistoryReader;

// The state of a channel, or of every channel together, as monitoring plugins number them.
enum class HealthState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };
// "OK", "WARNING", "CRITICAL", "UNKNOWN".
QString healthStateName(HealthState state);

// How one channel stands, from the history.
struct ChannelHealth {
    QString channel; // identifier
    QString name;    // display name
    HealthState state = HealthState::Ok;
    std::optional<QDateTime> lastUpload;   // last real upload without error
    std::optional<QDateTime> lastBookings; // last real booking download without error
    std::optional<QDateTime> lastErrorAt;  // the most recent failure
    QString lastErrorText;
    bool lastRunFailed = false;              // the last run that was no simulation failed
    int bookings24h = 0;                     // booking versions stored in the last 24 hours
    int overbookings24h = 0;                 // overbooking alerts of the last 24 hours
    std::optional<QDateTime> lastSimulation; // shown, never counted as a success
    int bookingsToday = 0;                   // booking versions stored since midnight (the window's)
    int overbookingsToday = 0;
};

// The channels ticked at the last run and their states; the overall state is the worst.
struct SyncHealth {
    HealthState state = HealthState::Ok;
    QDateTime checkedAt;
    QString problem; // why the state is UNKNOWN or CRITICAL without a channel (French)
    QList<ChannelHealth> channels;

    // The text printed by "Status" (French; the first line in the monitoring plugins' form,
    // "VELMORA OK - 2 canaux à jour") and the JSON object printed by "Status:json" (local times
    // "yyyy-MM-ddTHH:mm:ss", null when none). Both end with a line break.
    QString toText() const;
    QString toJson() const;
};

// Reads the history at `now`: OK, WARNING when the last run of a ticked channel failed or an
// overbooking alert came in the last 24 hours, CRITICAL when a ticked channel has had no success
// in 24 hours or the history holds no run, UNKNOWN when the history cannot be read (never
// raises). Simulations are shown but never count as a success.
//
// The ticked channels are those with a row in the newest run that is no simulation (in the
// table's order); when every run was a simulation, those of the newest one. The 24 hours count
// the runs started at or after `now` minus one day; the times shown are the ends of the channel
// blocks. A failed simulation is the last error when it is the newest, but decides no state.
SyncHealth evaluateSyncHealth(const RunHistoryReader &history, const QDateTime &now);

} // namespace velmora
