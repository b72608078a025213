#pragma once

#include "app/ModuleSettings.h"
#include "bookings/BookingCounts.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <functional>

namespace velmora {

class TdtmMain;

// What the front end hands to a run: the window's values as they are when the run starts.
struct UpdateRunParameters {
    bool scheduled = false;        // started by the scheduler (uploads only after planning changes)
    bool simulation = false;       // "Simuler": nothing is exchanged with the channels
    bool autoUpdateActive = false; // automatic updates on when the run starts; restored at its end
    ModuleSettings modules;        // channel grid and purge delay
};

// How one channel came out of a run.
struct ChannelRunResult {
    QString channel;        // identifier
    bool activated = false; // after the configuration refresh
    BookingCounts counts;   // bookings stored in the run

    bool operator==(const ChannelRunResult &) const = default;
};

// How a run went, for the front end.
struct UpdateRunResult {
    QDateTime start;               // run start; LastSuccessfulRun when errorText is empty
    QDateTime end;                 // when automatic updates were restored: the scheduler's new reference
    QString errorText;             // empty: the run succeeded
    bool skipped = false;          // another run held the data folder's lock: nothing was done
    bool stopped = false;          // "Stop !" (or the program's stop) cut the run short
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
// One run at a time per data folder: the run holds the lock file "UpdateRun.lock" of the data
// folder from its start line to its report. A run that finds it held writes the two error
// lines with "Une autre mise à jour est en cours pour ce dossier de données.", does nothing
// else (no report: the other run reports) and counts as failed.
class UpdateRun {
public:
    static const QString StoppedMessage;
    static const QString LockedMessage;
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
    void runChannel(const ChannelDefinition &channel, const UpdateRunParameters &parameters,
                    bool uploadNeeded, UpdateRunResult &result);
    void takeActivation(UpdateRunResult &result);

    TdtmMain &m_module;
    QDateTime &m_lastSuccessfulRun;
    Hooks m_hooks;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::UpdateRunParameters)
Q_DECLARE_METATYPE(velmora::UpdateRunResult)
