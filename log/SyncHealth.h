#pragma once

#include "log/RunRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

class RunHistoryReader;

// The state of a channel, or of every channel together, as monitoring plugins number them.
enum class HealthState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };
// "OK", "WARNING", "CRITICAL", "UNKNOWN".
QString healthStateName(HealthState state);

// The reason of a data folder where no update ran yet (CRITICAL).
inline const QString NoUpdateYet = QStringLiteral("aucune mise à jour encore");

// The freshness limits of "Status": a success older than `warningSeconds` is a warning, older
// than `criticalSeconds` (or a channel failing for longer) is critical.
struct HealthLimits {
    qint64 warningSeconds = 30 * 60;
    qint64 criticalSeconds = 2 * 60 * 60;
};

// "45 s", "30 min", "2 h", "2 h 5 min 12 s": a number of seconds as Status writes it.
QString durationText(qint64 seconds);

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
    // The last real block whose upload step found nothing new to send, when it is newer than
    // lastUpload: the channel's availabilities were still current then.
    std::optional<QDateTime> upToDate{};
    std::optional<QDateTime> failingSince{}; // the first failure since the last success, while failing
    std::optional<QDateTime> lastStop{};     // the newest real block was stopped, at this end
    // While a reactive cycle's failure is the last exchange: when the reactive cycle tries the
    // channel again (RetryBackoff after the failures in a row), if that is still to come.
    std::optional<QDateTime> nextAttempt{};
    QStringList reasons{};                           // why the channel is not OK (French), worst first
    FailureKind lastFailureKind{FailureKind::Other}; // the kind of the most recent failure

    // The moment the availabilities were last known current at the channel: the later of
    // lastUpload and upToDate; none when nothing was ever uploaded.
    std::optional<QDateTime> availabilitiesCurrent() const;
};

// The channels judged and their states; the overall state is the worst.
struct SyncHealth {
    HealthState state = HealthState::Ok;
    QDateTime checkedAt;
    QString problem; // why the state is UNKNOWN or CRITICAL without a channel (French)
    // Reasons that are no channel's (the log out of reach, rows dated in the future), French.
    QStringList notes;
    QList<ChannelHealth> channels;
    HealthLimits limits;

    // Adds a note and raises the state to `state` when it is lower.
    void addNote(HealthState atLeast, const QString &text);
    // Why the state is what it is: `problem` and the notes; else the notes and every channel's
    // reasons, or "2 canaux à jour" / "1 canal à jour" when the channels have none ("; " between).
    QString reason() const;
    // The monitoring plugins' performance data, per channel: the ages in seconds of the
    // availabilities (availabilitiesCurrent) and of the last download, with the limits ("U" when
    // never), the bookings and the overbooking alerts of 24 hours (warning above 0).
    QString performanceData() const;
    // The text printed by "Status" (French; the first line in the monitoring plugins' form,
    // "VELMORA OK - 2 canaux à jour | <performance data>") and the JSON object printed by
    // "Status:json" (state, reason, and per channel its state; local times
    // "yyyy-MM-ddTHH:mm:ss", null when none). Both end with a line break.
    QString toText() const;
    QString toJson() const;
};

// Reads the history at `now` (never raises). For each ticked channel, its reasons:
//  - CRITICAL: nothing was ever uploaded; the availabilities or the downloads were last current
//    longer than the critical limit ago (or never downloaded); the last exchange failed and the
//    channel has been failing for longer than the critical limit;
//  - WARNING: the last exchange failed; an overbooking alert came in the last 24 hours; the
//    availabilities or the downloads were last current longer than the warning limit ago.
// Besides the channels, a note raises the state to WARNING while the inbox cannot keep the
// answers (RunHistoryReader::inboxProblem): "réponses GetBooking non conservées depuis le
// <dd/MM/yyyy HH:mm:ss> : <reason>".
// The channel's state is its worst reason (OK without any), the overall state the worst channel's;
// CRITICAL when the history holds no run, UNKNOWN when it cannot be read.
//
// Simulations are shown but never count. A stopped block is neither a success nor a failure: the
// last exchange is the newest real block that was not stopped. The ticked channels are those with
// a row in the newest run that is no simulation (in the table's order); when every run was a
// simulation, those of the newest one. With `tickedChannels` (the settings' grid, when it could be
// read; channels of the table only, in its order), those are judged instead, a ticked channel
// without any row included; without, every channel that has a row anywhere in the history, so
// that a run cut short after one channel's row never hides the other. A reactive cycle's failure
// says when the next attempt comes: "AvailPro : dernière mise à jour en échec, prochaine
// tentative à 10:45". The 24 hours count the runs started at or after `now` minus
// one day; the times shown are the ends of the channel blocks. A failed simulation is the last
// error when it is the newest, but decides no state.
//
// Rows whose run started more than FutureMarginSeconds after `now` are left out, and a note says
// how many ("n ligne(s) de l'historique datée(s) dans le futur ignorée(s)").
inline constexpr qint64 FutureMarginSeconds = 5 * 60;
SyncHealth evaluateSyncHealth(const RunHistoryReader &history, const QDateTime &now,
                              const HealthLimits &limits = {},
                              const std::optional<QStringList> &tickedChannels = std::nullopt);

} // namespace velmora
