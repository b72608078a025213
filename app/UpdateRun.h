#pragma once

#include "app/ModuleSettings.h"
#include "app/RunPlan.h"
#include "bookings/BookingRetrieval.h"
#include "common/BookingCounts.h"
#include "log/RunRecord.h"

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace velmora {

class TdtmMain;

// What a run does:
//  - Full: the update run of the schedule and of "Mettre à jour" / "Simuler";
//  - Push: the reactive mode's look at the planning; when it changed since `planningSince`, the
//    reactive cycle: the bookings of every ticked channel downloaded, then the availabilities of
//    every ticked channel uploaded (BookingsFirst off: the uploads only);
//  - Pull: the reactive cycle that a due pull starts: the bookings of every ticked channel
//    downloaded, then, when they stored at least one booking version, the availabilities of
//    every ticked channel uploaded (BookingsFirst off: the downloads only).
enum class RunKind { Full, Push, Pull };

// What the front end hands to a run: the window's values as they are when the run starts.
struct UpdateRunParameters {
    RunKind kind = RunKind::Full;
    bool scheduled = false;        // started by the scheduler (uploads only after planning changes)
    bool simulation = false;       // "Simuler": nothing is exchanged with the channels
    bool autoUpdateActive = false; // automatic updates on when the run starts; restored at its end
    ModuleSettings modules;        // channel grid and purge delay
    // Push: the planning changes that count are those recorded at or after this moment. The
    // RunScheduler sets it to the start of the last real availability upload when there was one,
    // and to the moment automatic updates were switched on for the looks before that.
    QDateTime planningSince;
    // Push: the previous look failed (the RunScheduler remembers it). Its failure was written; the looks that
    // keep failing until one goes through again are not (a database out of reach would otherwise fill the log
    // every few seconds).
    bool previousLookFailed = false;
    // Push: each channel's own reference, the start of its last real upload (the RunScheduler's);
    // a channel without one compares with `planningSince`. A change a channel received is not
    // sent to it again: its upload goes only when the planning changed since its reference.
    QHash<QString, QDateTime> channelSince;
    // Push and Pull: the channels whose failure's wait (RetryBackoff) is not over, with the moment
    // of their failure. The reactive cycle passes them (no step, no row), unless a look finds a
    // planning change recorded at or after that moment: then the channel goes (`rearmed`).
    QHash<QString, QDateTime> waitingSince;
    // Push and Pull: the channels that were failing before this run, their failure reported. A
    // run that only repeats their failures (no other error, no booking stored) sends no counter
    // report unless `failureReportDue` (one report per 15 minutes at most while failing).
    QStringList failingChannels;
    bool failureReportDue = true;
};

// How one channel came out of a run.
struct ChannelRunResult {
    QString channel;        // identifier
    bool activated = false; // after the configuration refresh
    BookingCounts counts;   // bookings stored in the run
    // The row the run wrote to the history for the channel; its runStart is invalid when the
    // run wrote none (channel unticked; run skipped, deferred or idle; failed look).
    RunRecord record;

    bool operator==(const ChannelRunResult &) const = default;
};

// How a run ended.
enum class RunOutcome {
    Succeeded, // every step went through: errorText is empty
    Failed,    // something failed: errorText says what (a result no run filled in is one too)
    Stopped,   // "Stop !" (or the program's stop) cut the run short
    Skipped,   // the data folder's lock could not be taken: nothing was done (errorText says why)
    Deferred,  // a reactive run found another run holding the data folder: nothing done or written
    Idle,      // a look found no planning change: nothing done or written
};

// How a run went, for the front end.
struct UpdateRunResult {
    RunKind kind = RunKind::Full;
    bool scheduled = false;
    bool simulation = false;
    QDateTime start;   // run start; LastSuccessfulRun when errorText is empty
    QDateTime end;     // when automatic updates were restored: the scheduler's new reference
    QString errorText; // empty: the run succeeded (or did nothing: deferred, idle)
    // The run's own failure (a step that is no channel's, the lock) and its kind; a channel's is
    // on its row (`channels`' records), a failed look's in `lookFailure`.
    QString ownFailure;
    FailureKind failureKind = FailureKind::Other;
    RunOutcome outcome = RunOutcome::Failed;
    // The message of a look whose query failed.
    QString lookFailure;
    // The run's start when it uploaded the availabilities for real to every ticked channel
    // without an error: the reference of the next look. Invalid otherwise.
    QDateTime uploaded;
    // A channel's bookings were asked for (the download went through or not): the next pull
    // counts from this run's end.
    bool downloadAttempted = false;
    bool autoUpdateActive = false; // the state restored at the end (as the run began)
    // Every channel of the table, in its order: its activation after the configuration refresh
    // and its counts; and the channel grid following the activation (a channel the
    // configuration deactivated is hidden and unticked there).
    QList<ChannelRunResult> channels;
    ModuleSettings modules;
    // An error that left the run after its end lines (the counter report failing to start): it
    // goes to the application's general error handler.
    QString generalError;
    // The counter report was sent (started).
    bool reported = false;
    // The waiting channels that a new planning change made go in this run.
    QStringList rearmed;

    bool succeeded() const { return errorText.isEmpty(); }
    RunOrigin origin() const;
    // The entry of a channel; raises "Canal inconnu : <id>".
    const ChannelRunResult &channel(const QString &id) const;
    ChannelActivation activation() const;
};

// The start of the process's last successful run, on the wall clock and on the monotonic one.
struct LastSuccessfulRun {
    QDateTime start;
    std::optional<qint64> startMs;

    bool isValid() const { return start.isValid(); }
    void set(const QDateTime &wall, qint64 ms) {
        start = wall;
        startMs = ms;
    }
    // Where the planning test looks from: the earlier of the start and the date that lies as far
    // back on the monotonic clock. After the clock was set back, the changes the hotel application
    // dated on its clock since then show earlier than the start; they are still seen.
    QDateTime planningSince(const QDateTime &now, qint64 nowMs) const {
        if (!startMs)
            return start;
        const QDateTime monotonic = now.addMSecs(*startMs - nowMs);
        return monotonic < start ? monotonic : start;
    }
};

// One update run, on the engine thread. A run is a plan (RunPlan: an ordered list of steps), and
// one loop, `execute`, carries out any plan. The kinds of run are plans; the channels' work in
// them follows the channel module's BookingsFirst (on by default):
//  - Full (RunPlan::full): opening lines "Mises à jour automatiques désactivées", "Debut de la
//    mise à jour"; the steps WaitingAnswers, Database, PurgeLog, PurgeSejourInternet,
//    Configuration, PlanningTest (scheduled runs only), then the Download of each channel of the
//    table (Chamonix-Resa, then AvailPro), then the Upload of each (BookingsFirst off: per
//    channel its Upload then its Download); the counter report; closing line: automatic updates
//    as they were when the run began.
//  - Push (RunPlan::push): Look, WaitingAnswers, Database, the Download of each channel, then the
//    Upload of each; opening line PushLine; the counter report when there is something to report
//    (BookingsFirst off: Look, WaitingAnswers, Database, the Upload of each channel, no report).
//  - Pull (RunPlan::pull): WaitingAnswers, Database, the Download of each channel,
//    NewBookingsTest, the Upload of each channel; opening line PullLine; the counter report when
//    there is something to report (BookingsFirst off: WaitingAnswers, Database, the Download of
//    each channel, the counter report).
// The reactive plans (Push, Pull) leave the automatic-updates state alone: no line of it, no
// housekeeping, no configuration refresh.
//
// The steps:
//  - WaitingAnswers (every plan's first once it opens): a real run (not a simulation) stores the
//    answers that earlier downloads left in the inbox, every channel's, ticked or not and
//    whatever its settings (TdtmMain::storeWaitingBookings, with the room type of the channel's
//    line of the grid); they count as the channel's bookings of the run. A failure there is the
//    channel's: its two lines, its piece, its row's text; the other channels and the steps go on
//    (the channel's own download is asked as usual). It works (the stop is read) when an answer
//    waited. A simulation leaves them waiting. It is the answers' one owner: a download stores
//    only what it brings.
//  - Database: "Velmora Database : " and the database's full name.
//  - PurgeLog: "Purge du fichier de log", the log and run history purged, "Purge terminée".
//  - PurgeSejourInternet: the internet stays older than the grid's delay purged, and
//    "N ancien(s) séjour(s) internet purgé(s)" when some went.
//  - Configuration: UpdateConfiguration(true); the channels' activation goes into the result,
//    the grid follows it (a channel the configuration deactivated is unticked, so its steps are
//    passed), the hooks are called.
//  - PlanningTest: when this process had a successful run, the uploads are needed only if the
//    hotel's planning changed since; if not, noPlanningChangeLine and the uploads are passed.
//  - Look: the planning changes since `planningSince`. None: the uploads are not needed; a run
//    that has not opened yet ends there, idle, having written nothing (the common case, every
//    few seconds). The query failing: LookFailedLine and "Erreur : m" (not when
//    `previousLookFailed`: a database out of reach would otherwise fill the log every few
//    seconds), `lookFailure` and the piece "m; "; the uploads are not done, and a run that has
//    not opened ends there.
//  - NewBookingsTest: the uploads are needed only when the run's downloads stored at least one
//    booking version (the channels' counts, which only the downloads raise); then
//    NewBookingsLine.
//  - Upload, Download: one channel's work, below.
//
// The loop, for any plan:
//  - One run at a time per data folder: the loop first takes the lock file "UpdateRun.lock" of the
//    data folder, and holds it until the report. Held by another run, a plan that defers (the
//    reactive ones) ends Deferred and writes nothing: it waits for the next look. Otherwise, or
//    when the lock file cannot be created, the run opens, writes "Erreur lors de la mise à
//    jour", "Erreur : " and LockedMessage (or lockFileMessage), and its end lines: Skipped, with
//    no row and no report (the other run reports).
//  - The run opens before its first step that is not a look: the plan's opening lines. A run
//    that never opens (an idle or failed look) writes no row, no report and no end line.
//  - A channel's steps are passed while it is unticked in the grid the run holds (as the
//    configuration left it). Its block begins at its first step (its start line, the row's
//    start) and ends at its last step of the plan, with "Mise à jour du module X terminée avec
//    succès" when none of its steps failed. An upload that is not needed only begins or ends the
//    block. A channel's error is caught where it happens: "Erreur lors de la mise à jour du
//    module X", "Erreur : ID : m", the piece "ID : m; "; the other channels go on. A failed
//    upload ends the channel's block: its later steps are passed. A failed download does not:
//    the channel's later steps still run (its upload goes out with what is known, since a room
//    closed at the hotel must still be closed at the channel), and a later failure adds its own
//    lines and piece. An upload that a planning test, a look or the new-bookings test found not
//    needed marks the block's row up to date (not in a simulation, nor after a failed look).
//    Every block writes one row of the run history
//    (TdtmMain::appendRunRecord) at its end: uploaded / downloaded as done, the bookings the
//    channel stored in the run (before a failure included), the messages of its failures
//    ("m1; m2") as its text.
//  - An error of any other step ends the steps: "Erreur lors de la mise à jour", "Erreur : m",
//    the piece "m; ".
//  - The stop request of the channel module (cleared by whoever asks for the run, not here) is
//    read after each step that did some work (a housekeeping, the configuration, the planning
//    test, an exchange with a channel; not a passed step, nor a look, which changes nothing).
//    A stop ends the steps: the line StoppedMessage, the piece StoppedMessage + "; ", and no
//    report (a stop may be a service stop that must end within seconds). No exception carries
//    it: the loop ends.
//    A stop is also read when a step fails: a step whose exchange the stop cut (a transfer ended
//    by abortTransfers or a stop signal counts as a stop asked for) ends as a stop, not as a
//    failure: no error lines, no piece of its own; a channel's block so cut is marked stopped.
//  - After the steps, every ticked channel of the plan whose block the run cut short gets its
//    row: after a stop marked stopped (its earlier failures, if any, as its text), after an error
//    of another step with that error as its text. A block begun keeps the work it did; a channel
//    the run never reached gets a row with no work. The history then says that the channel was
//    not brought up to date, and why.
//  - The channels' counts go into the result; the counter report of a plan that has one is
//    sent, with the error text, unless the run stopped, or the plan reports only when not empty
//    and the run neither stored a booking version nor met an error (its failure to start becomes
//    `generalError`); a run whose plan moves LastSuccessfulRun (a full run) and that succeeded
//    becomes it once its report started. The lock is released; "Fin de la mise à jour", then the plan's
//    closing lines.
//  - The outcome: Stopped after a stop, else Failed when the error text has a piece, else
//    Succeeded, or Idle for a run that never opened (deferred and skipped runs: above).
//  - `uploaded` is the run's start when the plan uploads, the uploads were needed, nothing was
//    simulated and the run succeeded.
class UpdateRun {
public:
    static const QString StoppedMessage;
    static const QString LockedMessage;
    static const QString PushLine;
    static const QString PullLine;
    // A reactive pull whose downloads stored a booking version: its uploads follow.
    static const QString NewBookingsLine;
    // A look whose query failed: this line, then "Erreur : " and the message.
    static const QString LookFailedLine;
    // A download that ended after the uploads went stored a booking version: every upload of the
    // run goes again.
    static const QString LateBookingsLine;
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
    UpdateRun(TdtmMain &module, LastSuccessfulRun &lastSuccessfulRun, Hooks hooks = {});

    // The plan of the parameters' kind of run (planOf, with the channel module's BookingsFirst),
    // carried out.
    UpdateRunResult execute(const UpdateRunParameters &parameters);
    // Any plan: the loop above. The parameters give the kind, the grid, the simulation and the
    // look's values.
    UpdateRunResult execute(const RunPlan &plan, const UpdateRunParameters &parameters);
    // Full: RunPlan::full(scheduled, autoUpdateActive, bookingsFirst); Push:
    // RunPlan::push(bookingsFirst); Pull: RunPlan::pull(bookingsFirst).
    static RunPlan planOf(const UpdateRunParameters &parameters, bool bookingsFirst);

    // The log line of automatic updates switched on or off.
    static QString autoUpdateLine(bool active);
    // "Aucune modification de planning detectée depuis le " + the date in the system's short
    // date format and the time in its long time format.
    static QString noPlanningChangeLine(const QDateTime &since);

private:
    struct RunState; // one plan being carried out
    // What a step leaves the loop to do.
    enum class StepEnd {
        Worked, // it did some of the run's work: the stop is read
        Passed, // it changed nothing: the next step follows
        Ended,  // the run ends here, before it opened
    };

    StepEnd runStep(qsizetype index, RunState &state);
    StepEnd look(RunState &state);
    // A reactive cycle that only repeats the failures of channels already failing.
    bool onlyRepeatsFailures(RunState &state, const QString &runFailure) const;
    StepEnd runChannelStep(qsizetype index, RunState &state);
    StepEnd storeWaitingBookings(RunState &state);
    static bool sideBySide(const RunState &state);
    // The channel's start line and row's start, once per run.
    void beginBlock(RunState &state, const QString &channel);
    // The channel's last step is done: its success line (no failure) and row, or, while a
    // download still runs, both kept for the end of the late downloads.
    void closeBlock(RunState &state, const QString &channel);
    // A channel's step failed: its two lines, its piece of the error text, its row's text.
    void channelFailed(RunState &state, const QString &channel, const std::exception &failure);
    // The downloads side by side: every ticked channel's request sent, then the answers stored
    // in the plan's order as long as BookingsWaitSeconds allows. True: some work was done.
    bool downloadSideBySide(RunState &state);
    void storeDownload(RunState &state, const QString &channel);
    // After the steps: the late downloads waited for and stored; when they stored a booking,
    // every channel's upload again; the blocks that waited for them closed.
    void settleLateDownloads(RunState &state);
    void open(RunState &state);
    // A stop was asked for: "Stop !", the program's stop, or the transfers cut by a stop signal.
    bool stopAsked() const;
    bool stopRequested(RunState &state);
    void runError(RunState &state, const QString &message, FailureKind kind = FailureKind::Other);
    // The block's row, its failures and `reason` (when not empty) as its text.
    void endBlock(RunState &state, const QString &channel, const QString &reason = {});
    // The booking versions the run's downloads stored, every channel together.
    // The booking versions stored by this run on the channels whose counts the report carries.
    int reportedVersions() const;
    int storedVersions() const;
    // The rows of the ticked channels whose block the run cut short, with `reason` as error.
    void recordCutShortChannels(RunState &state, const QString &reason);
    void recordChannel(RunRecord record, UpdateRunResult &result);
    void finish(RunState &state);
    void takeActivation(UpdateRunResult &result);

    TdtmMain &m_module;
    LastSuccessfulRun &m_lastSuccessfulRun;
    Hooks m_hooks;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::UpdateRunParameters)
Q_DECLARE_METATYPE(velmora::UpdateRunResult)
