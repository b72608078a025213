#include "channels/PlanningChanges.h"

#include "database/TdtmDatabase.h"

#include <QSqlQuery>
#include <QStringList>

namespace velmora {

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

bool PlanningChanges::HasPlanningChanges(const QDateTime &since) {
    // Only the kinds the hotel application writes for bookings tell that availabilities moved.
    QSqlQuery query = m_database.OpenQuery(
        checkUpdateSql(), {{QStringLiteral("insert"), QStringLiteral("Création réservation")},
                           {QStringLiteral("update"), QStringLiteral("Mise à jour réservation")},
                           {QStringLiteral("delete"), QStringLiteral("Suppression réservation")},
                           {QStringLiteral("dateLast"), since}});
    const bool changed = query.next() && !query.value(0).isNull();
    query.finish();
    return changed;
}

} // namespace velmora
