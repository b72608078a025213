#pragma once

#include "app/ModuleSettings.h"
#include "common/BookingCounts.h"
#include "log/RunRecord.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <functional>

namespace velmora {

class TdtmMain;

// What a run does:
//  - Full: the update run of the schedule and of "Mettre à jour" / "Simuler";
//  - Push: the reactive mode's look at the planning; when it changed since `planningSince`, the
//    availabilities of every ticked channel are uploaded, and nothing else is done;
//  - Pull: the reactive mode's download of the bookings of every ticked channel, nothing else.
enum class RunKind { Full, Push, Pull };

// What the front end hands to a run: the window's values as they are when the run starts.
struct UpdateRunParameters {
    RunKind kind = RunKind::Full;
    bool scheduled = false;        // started by the scheduler (uploads only after planning changes)
    bool simulation = false;       // "Simuler": nothing is exchanged with the channels
    bool autoUpdateActive = false; // automatic updates on when the run starts; restored at its end
    ModuleSettings modules;        // channel grid and purge delay
    // Push: the planning changes that count are those recorded at or after this moment. The
    // engine sets it to the start of its last real availability upload when it made one; the
    // front end gives the moment automatic updates were switched on, for the looks before that.
    QDateTime planningSince;
    // Push: the previous look failed. Its failure was written; the looks that keep failing
    // until one goes through again are not (a database out of reach would otherwise fill the log
    // every few seconds).
    bool previousLookFailed = false;
};

// How one channel came out of a run.
struct ChannelRunResult {
    QString channel;        // identifier
    bool activated = false; // after the configuration refresh
    BookingCounts counts;   // bookings stored in the run
    // The row the run wrote to the history for the channel; its runStart is invalid when the
    // run wrote none (channel unticked, run skipped or idle).
    RunRecord record;

    bool operator==(const ChannelRunResult &) const = default;
};

// How a run went, for the front end.
struct UpdateRunResult {
    RunKind kind = RunKind::Full;
    bool scheduled = false;
    bool simulation = false;
    QDateTime start;      // run start; LastSuccessfulRun when errorText is empty
    QDateTime end;        // when automatic updates were restored: the scheduler's new reference
    QString errorText;    // empty: the run succeeded
    bool skipped = false; // another run held the data folder's lock: nothing was done
    bool stopped = false; // "Stop !" (or the program's stop) cut the run short
    // A reactive run that found another run holding the data folder: nothing was done or written;
    // it waits for the next look (`skipped` is set too).
    bool deferred = false;
    // A look that found no planning change: nothing was done or written.
    bool idle = false;
    // The message of a look whose query failed.
    QString lookFailure;
    // The run's start when it uploaded the availabilities for real to every ticked channel
    // without an error: the reference of the next look. Invalid otherwise.
    QDateTime uploaded;
    bool autoUpdateActive = false; // the state restored at the end (as the run began)
    // Every channel of the table, in its order: its activation after the configuration refresh
    // and its counts; and the channel grid following the activation (a channel the
    // configuration deactivated is hidden and unticked there).
    QList<ChannelRunResult> channels;
    ModuleSettings modules;
    // An error that left the run after its end lines (the counter report failing to start): it
    // goes to the application's general error handler.
    QString generalError;

    bool succeeded() const { return errorText.isEmpty(); }
    RunOrigin origin() const;
    // The entry of a channel; raises "Canal inconnu : <id>".
    const ChannelRunResult &channel(const QString &id) const;
    ChannelActivation activation() const;
};

// One update run, on the engine thread: housekeeping, configuration refresh, the planning-change
// test, Chamonix-Resa then AvailPro (upload, then bookings), the counter report. Every step writes
// its log line through the channel module.
//
// A channel's error is caught in its block (two lines, a piece "CHANNEL : m; " of the error
// text) and the other channel goes on; an error of the housekeeping, the configuration or the
// planning test skips both channels (two lines, a piece "m; "). The stop request of the channel
// module (cleared by whoever asks for the run, not here) is read between steps and between channels: the rest
// is skipped, the line "Mise à jour interrompue à la demande de l'utilisateur" is written, the
// piece "Mise à jour interrompue à la demande de l'utilisateur; " is added, and no report is sent
// (a stop may be a service stop that must end within seconds).
//
// Each channel block writes one row of the run history (TdtmMain::appendRunRecord) at its end,
// its error text the piece's message. A run that went through the lock and was cut short before
// a ticked channel's block (a stop, an error of the housekeeping, the configuration or the
// planning test) writes a row for that channel too, with no work and the stop line or that
// error as its text: the history then says that the channel was not brought up to date. A run
// skipped for the lock, an idle look, a deferred or failed look write no row.
//
// One run at a time per data folder: the run holds the lock file "UpdateRun.lock" of the data
// folder from its start line to its report. A run that finds it held writes the two error
// lines with "Une autre mise à jour est en cours pour ce dossier de données.", does nothing
// else (no report: the other run reports) and counts as failed.
//
// The reactive runs (Push, Pull) share the lock, the stop and the error handling, and leave the
// automatic-updates state alone: no line of it, no housekeeping, no configuration refresh. One
// that finds the lock held does nothing and writes nothing (`deferred`); a look that finds no
// planning change writes nothing either (`idle`). Otherwise the first line says why it runs
// ("Modification de planning détectée : envoi des disponibilités" / "Récupération programmée des
// réservations"), then "Velmora Database : ...", the channel blocks (upload only / bookings
// only) and "Fin de la mise à jour". A look whose query fails writes LookFailedLine and the
// error (unless the previous look failed too), and counts as failed. A pull reports its counts as a
// run does; a push, which downloads nothing, sends no report.
class UpdateRun {
public:
    static const QString StoppedMessage;
    static const QString LockedMessage;
    static const QString PushLine;
    static const QString PullLine;
    // A look whose query failed: this line, then "Erreur : " and the message.
    static const QString LookFailedLine;
    // The lock file could not be created at all.
    static QString lockFileMessage(const QString &path);

    struct Hooks {
        // After the configuration refresh: the channels' activation flags (creation and step 10).
        std::function<void(const ChannelActivation &activation)> activationChanged;
        // After the configuration refresh: RefreshCaption.
        std::function<void()> refreshCaption;
    };

    // `lastSuccessfulRun` belongs to the caller (one per process, invalid until the first
    // successful run); the run reads it for the planning test and moves it after a success.
    UpdateRun(TdtmMain &module, QDateTime &lastSuccessfulRun, Hooks hooks = {});

    UpdateRunResult execute(const UpdateRunParameters &parameters);

    // The log line of automatic updates switched on or off.
    static QString autoUpdateLine(bool active);
    // "Aucune modification de planning detectée depuis le " + the date in the system's short
    // date format and the time in its long time format.
    static QString noPlanningChangeLine(const QDateTime &since);

private:
    bool stopRequested(UpdateRunResult &result);
    void executeReactive(const UpdateRunParameters &parameters, UpdateRunResult &result);
    void runChannel(const ChannelDefinition &channel, const UpdateRunParameters &parameters, bool upload,
                    bool download, UpdateRunResult &result);
    void recordChannel(RunRecord record, UpdateRunResult &result);
    // The rows of the ticked channels whose block the run never began, with `reason` as error.
    void recordSkippedChannels(const QString &reason, UpdateRunResult &result);
    void runError(UpdateRunResult &result, const QString &message);
    void takeActivation(UpdateRunResult &result);

    TdtmMain &m_module;
    QDateTime &m_lastSuccessfulRun;
    Hooks m_hooks;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::UpdateRunParameters)
Q_DECLARE_METATYPE(velmora::UpdateRunResult)
