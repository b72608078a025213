#include "channels/PlanningChanges.h"

#include "common/Clock.h"
#include "common/DateTime.h"
#include "database/TdtmDatabase.h"

#include <QSqlQuery>
#include <QStringList>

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

// The dates ahead read at most at each look: a table full of them costs no more.
constexpr int FutureDatesRead = 100;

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
    const QDateTime now = currentDateTime();
    const QDateTime limit = now.addSecs(FutureMarginSeconds);

    SqlParameters parameters = kinds();
    parameters.append({QStringLiteral("dateLast"), earliestLocalTimeSince(since, now)});
    parameters.append({QStringLiteral("dateLimit"), limit});
    QSqlQuery query = m_database.OpenQuery(
        checkUpdateSql() + QStringLiteral("AND\r\ndtModification<=:dateLimit\r\n"), parameters);
    bool changed = query.next() && !query.value(0).isNull();
    query.finish();

    parameters = kinds();
    parameters.append({QStringLiteral("dateLimit"), limit});
    query = m_database.OpenQuery(
        QStringLiteral("select distinct dtModification from t_Modification\r\nwhere\r\n") + KindsClause +
            QStringLiteral("AND\r\ndtModification>:dateLimit\r\norder by dtModification\r\n"),
        parameters);
    QList<QDateTime> ahead;
    while (ahead.size() < FutureDatesRead && query.next())
        ahead << fromDatabaseValue(query.value(0));
    query.finish();
    for (const QDateTime &date : ahead) {
        if (m_futureDates.contains(toDatabaseText(date)))
            continue;
        m_futureDates.insert(toDatabaseText(date));
        changed = true;
        if (m_log)
            m_log(QStringLiteral("Modification de planning datée dans le futur : ") + toFrenchText(date),
                  LogKind::Warning);
    }
    return changed;
}

} // namespace velmora
