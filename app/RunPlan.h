#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace velmora {

// One step of a run plan. What each kind does, and when UpdateRun's loop reads the stop after
// it, is told on UpdateRun.
struct RunStep {
    enum class Kind {
        WaitingAnswers,      // the answers earlier downloads left in the inbox, every channel's, stored
        Database,            // the line "Velmora Database : <name>"
        PurgeLog,            // the log and the run history purged
        PurgeSejourInternet, // the old internet stays purged
        Configuration,       // the remote configuration refreshed, the channels' activation taken
        PlanningTest,        // a scheduled run: uploads only after planning changes
        Look,                // the reactive look at the planning changes
        NewBookingsTest,     // a reactive pull: uploads only after the downloads stored a booking
        Upload,              // one channel's availabilities sent
        Download,            // one channel's bookings downloaded and stored
    };

    RunStep() = default;
    // Implicit: a plan's list reads {{RunStep::Kind::Database}, ...}.
    RunStep(Kind kind, QString channel = {})
        : kind(kind)
        , channel(std::move(channel)) {}

    Kind kind = Kind::Database;
    QString channel; // Upload, Download: the channel's identifier

    static RunStep upload(const QString &channel) { return {Kind::Upload, channel}; }
    static RunStep download(const QString &channel) { return {Kind::Download, channel}; }
    bool isChannelWork() const { return kind == Kind::Upload || kind == Kind::Download; }

    bool operator==(const RunStep &) const = default;
};

// What one run does, in order; UpdateRun's loop carries any plan out. The builders below give the
// plans of the present kinds of run.
struct RunPlan {
    // Written when the run opens: before its first step that is not a look, or before the error
    // of a lock it could not take.
    QStringList openingLines;
    QList<RunStep> steps;
    // Written after "Fin de la mise à jour".
    QStringList closingLines;
    // Another run holding the data folder defers this one, which then writes nothing; otherwise
    // the run is skipped with an error.
    bool defersWhenHeld = false;
    // The counter report is sent at the end (not after a stop).
    bool reportsCounters = false;
    // ...and only when the run stored at least one booking version or met an error: a cycle every
    // few seconds would otherwise send reports of zeros. Every booking stored is still counted in
    // the report of its own run.
    bool reportsOnlyWhenNotEmpty = false;
    // Succeeding (its report sent), the run becomes the reference of the next planning test.
    bool movesLastSuccessfulRun = false;
    // The channels' downloads run side by side: the first Download step starts every ticked
    // channel's exchange at once, and the uploads wait for them at most the channels' section's
    // BookingsWaitSeconds (UpdateRun tells what happens to a download still running then). Set
    // by the builders when the downloads go first.
    bool downloadsSideBySide = false;

    // Whether some step uploads availabilities.
    bool uploads() const;
    // The index of the last step of a channel's work; -1 when the plan has none.
    qsizetype lastStepOf(const QString &channel) const;

    // Every plan stores the answers that earlier downloads left in the inbox (WaitingAnswers) as
    // its first step once the run opens: before the database line (after the look of a push).
    //
    // The update run of the schedule and of "Mettre à jour" / "Simuler": automatic updates off,
    // housekeeping, configuration refresh, the planning test when `scheduled`, then the channels'
    // work; the report; automatic updates back to `autoUpdateActive`. The channels' work, with
    // `bookingsFirst`: the download of every channel of the table, then the upload of every
    // channel, so that each upload holds back every booking known by then, from both channels;
    // without: per channel its upload, then its download (the earlier order).
    static RunPlan full(bool scheduled, bool autoUpdateActive, bool bookingsFirst);
    // The reactive cycle that a look starts when the planning changed: with `bookingsFirst`, the
    // download of every channel of the table, then the upload of every channel, and the report
    // when there is something to report; without, the earlier push: the uploads only, no report.
    static RunPlan push(bool bookingsFirst);
    // The reactive cycle that a due pull starts: with `bookingsFirst`, the download of every
    // channel of the table, then the upload of every channel when the downloads stored at least
    // one booking version, and the report when there is something to report; without, the
    // earlier pull: the downloads only, and the report.
    static RunPlan pull(bool bookingsFirst);
};

} // namespace velmora
