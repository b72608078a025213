#include "database/TdtmCustom.h"

#include "database/TdtmDatabase.h"

namespace velmora {

QSqlQuery TdtmCustom::OpenQuery(const QString &sql, const SqlParameters &parameters) {
    TdtmDatabase &db = database();
    return db.runStatement(db.GetConnection(), sql, parameters, true);
}

int TdtmCustom::ExecQuery(const QString &sql, const SqlParameters &parameters) {
    TdtmDatabase &db = database();
    QSqlQuery query = db.runStatement(db.GetConnection(), sql, parameters, true);
    const int rows = query.numRowsAffected();
    query.finish();
    return rows;
}

} // namespace velmora
