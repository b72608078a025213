#include "channels/PlanningChanges.h"

#include "common/Clock.h"
#include "common/DateTime.h"
#include "database/TdtmDatabase.h"

#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

namespace velmora {

namespace {

// The rows of the kinds the hotel application writes for bookings: only they tell that
// availabilities moved.
SqlParameters kinds() {
    return {{QStringLiteral("insert"), QStringLiteral("Création réservation")},
            {QStringLiteral("update"), QStringLiteral("Mise à jour réservation")},
            {QStringLiteral("delete"), QStringLiteral("Suppression réservation")}};
}

const QString KindsClause = QStringLiteral("(txtCategorieModification = :insert\r\nOR\r\n"
                                           "txtCategorieModification = :update\r\nOR\r\n"
                                           "txtCategorieModification = :delete)\r\n");

} // namespace

QString PlanningChanges::checkUpdateSql() {
    static const QStringList lines{
        QStringLiteral("select 1 from t_Modification"),        QStringLiteral("where"),
        QStringLiteral("(txtCategorieModification = :insert"), QStringLiteral("OR"),
        QStringLiteral("txtCategorieModification = :update"),  QStringLiteral("OR"),
        QStringLiteral("txtCategorieModification = :delete)"), QStringLiteral("AND"),
        QStringLiteral("dtModification>=:dateLast"),
    };
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QDateTime PlanningChanges::earliestLocalTimeSince(const QDateTime &since, const QDateTime &now) {
    const qint64 start = since.toMSecsSinceEpoch();
    const qint64 end = now.toMSecsSinceEpoch();
    const auto offsetAt = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc(); };
    if (!since.isValid() || !now.isValid() || end <= start || offsetAt(end) >= offsetAt(start))
        return since;
    // The clocks went back in between: the first second of the lower offset, by halves.
    const int before = offsetAt(start);
    qint64 low = start;
    qint64 high = end;
    while (high - low > 1000) {
        const qint64 middle = low + (high - low) / 2;
        (offsetAt(middle) < before ? high : low) = middle;
    }
    // Local dates compare as moments; the hotel's rows compare as the local time they show.
    const QDateTime after = QDateTime::fromMSecsSinceEpoch(high / 1000 * 1000);
    return toDatabaseText(after) < toDatabaseText(since) ? after : since;
}

bool PlanningChanges::HasPlanningChanges(const QDateTime &since) {
    return HasPlanningChanges(QList<QDateTime>{since}).first();
}

QList<bool> PlanningChanges::HasPlanningChanges(const QList<QDateTime> &sinces) {
    const QDateTime now = currentDateTime();
    const QDateTime limit = now.addSecs(FutureMarginSeconds);

    // The rows dated from each reference to a little after now; a row counted while it was dated
    // ahead is no news when its date comes.
    QList<bool> answers;
    for (const QDateTime &since : sinces) {
        SqlParameters parameters = kinds();
        parameters.append({QStringLiteral("dateLast"), earliestLocalTimeSince(since, now)});
        parameters.append({QStringLiteral("dateLimit"), limit});
        QSqlQuery query = m_database.OpenQuery(
            QStringLiteral("select IdModification from t_Modification\r\nwhere\r\n") + KindsClause +
                QStringLiteral("AND\r\ndtModification>=:dateLast\r\nAND\r\ndtModification<=:dateLimit\r\n"),
            parameters);
        bool changed = false;
        while (!changed && query.next())
            changed = !m_countedAhead.contains(query.value(0).toLongLong());
        query.finish();
        answers << changed;
    }
    if (newRowsAhead(limit))
        answers.fill(true);
    return answers;
}

bool PlanningChanges::newRowsAhead(const QDateTime &limit) {
    // The rows dated ahead, by identifier: only those not seen yet are read, so that no number of
    // them hides a new one, whatever its date.
    bool changed = false;
    SqlParameters parameters = kinds();
    parameters.append({QStringLiteral("dateLimit"), limit});
    parameters.append({QStringLiteral("lastId"), m_lastAheadId});
    QSqlQuery query =
        m_database.OpenQuery(QStringLiteral("select IdModification, dtModification from t_Modification\r\n"
                                            "where\r\n") +
                                 KindsClause +
                                 QStringLiteral("AND\r\ndtModification>:dateLimit\r\nAND\r\n"
                                                "IdModification>:lastId\r\norder by IdModification\r\n"),
                             parameters);
    QList<QDateTime> newDates;
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        m_countedAhead.insert(id);
        m_lastAheadId = std::max(m_lastAheadId, id);
        changed = true;
        const QDateTime date = fromDatabaseValue(query.value(1));
        if (!m_futureDates.contains(toDatabaseText(date))) {
            m_futureDates.insert(toDatabaseText(date));
            newDates << date;
        }
    }
    query.finish();
    if (m_log)
        for (const QDateTime &date : newDates)
            m_log(QStringLiteral("Modification de planning datée dans le futur : ") + toFrenchText(date),
                  LogKind::Warning);
    return changed;
}

} // namespace velmora
