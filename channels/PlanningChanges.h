#pragma once

#include "log/LogWriter.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

namespace velmora {

class TdtmDatabase;

// Whether the hotel application recorded a booking change (creation, update or deletion) in
// t_Modification since a given time; a scheduled run skips the availability uploads when not.
// Lives on the engine thread.
class PlanningChanges {
public:
    explicit PlanningChanges(TdtmDatabase &database, LogWriter log = {})
        : m_database(database)
        , m_log(std::move(log)) {}

    // True when a booking change was recorded at or after `since`. The hotel application dates
    // its rows in naive local time, so a moment is looked for from the earliest local time shown
    // since (earliestLocalTimeSince): across the autumn change, a change written at 02:00:18 after
    // a push at 02:58:01 summer time counts. Rows dated more than FutureMarginSeconds after now
    // (a hand-set clock, a typing slip) would count at every look until their day: they are
    // followed by their identifier (IdModification) instead of their date, so that however many
    // of them the table holds, each new one counts once in the program's life, and again neither
    // when its date comes nor later. Each date ahead is said once, with the warning
    // "Modification de planning datée dans le futur : <date>" (the French form of the date).
    bool HasPlanningChanges(const QDateTime &since);
    // The same test for several references at once (each channel's own), answered in their
    // order: a new row dated ahead counts for every one of them.
    QList<bool> HasPlanningChanges(const QList<QDateTime> &sinces);
    static constexpr qint64 FutureMarginSeconds = 5 * 60;

    static QString checkUpdateSql();
    // The earliest local time that the local clock showed from `since` to `now`: `since` itself,
    // unless the clocks went back in between; then the local time just after the change, when
    // it shows earlier.
    static QDateTime earliestLocalTimeSince(const QDateTime &since, const QDateTime &now);

private:
    // Whether rows dated after `limit` came since the last look; each is said and counted once.
    bool newRowsAhead(const QDateTime &limit);

    TdtmDatabase &m_database;
    LogWriter m_log;
    QSet<QString> m_futureDates; // the dates ahead already said, as bound text
    QSet<qint64> m_countedAhead; // the rows counted while dated ahead, by identifier
    qint64 m_lastAheadId = -1;   // the highest identifier among them
};

} // namespace velmora
