#include "database/IdGenerator.h"

#include "common/Error.h"
#include "database/TdtmDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace velmora {

namespace {

void exec(QSqlQuery &query, const QString &sql) {
    if (!query.exec(sql))
        throw Error(query.lastError().text().trimmed());
}

} // namespace

int IdGenerator::NewId() {
    if (m_cache.isEmpty())
        m_cache = reserve(m_database.IdGenPacketSize());
    return m_cache.takeFirst();
}

// One reservation on the identifier connection. On SQLite the counter of an AUTOINCREMENT
// column rolls back with the transaction, so the reservation deletes its rows and commits;
// the write lock it holds makes the n values below the maximum its own. On server engines the
// identity is never rolled back, other programs insert at the same time, and the values are
// those the insert reports.
QList<int> IdGenerator::reserve(int packetSize) {
    TdtmDatabase &db = m_database;
    const SqlDialect &dialect = db.dialect();
    const bool sqlite = dialect.engine() == SqlEngine::SQLite;
    if (sqlite && db.TransactionLevel() > 1)
        throw Error(
            QStringLiteral("Erreur lors de la génération de l'identifiant unique : une transaction est "
                           "ouverte sur la connexion principale."));

    QSqlDatabase connection = db.GetIdConnection();
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    exec(query, QStringLiteral("Select 1 from t_Sequence"));
    query.finish();

    db.WriteTrace(QStringLiteral("Transaction starting with ID <1>"));
    if (sqlite)
        exec(query, QStringLiteral("BEGIN IMMEDIATE"));
    else if (!connection.transaction())
        throw Error(connection.lastError().text().trimmed());

    const QString rollbackLine = QStringLiteral("Transaction rollbacking with ID <1>");
    try {
        QList<int> ids;
        int inserted = 0;
        auto insert = [&](int count) {
            exec(query, dialect.reserveIdentifiersSql(count));
            if (dialect.reservationReturnsIdentifiers()) {
                while (query.next())
                    ids.append(query.value(0).toInt());
                inserted = static_cast<int>(ids.size());
            } else {
                inserted = query.numRowsAffected();
            }
            query.finish();
        };
        if (packetSize > 1)
            insert(packetSize);
        if (inserted <= 0)
            insert(1);
        if (inserted <= 0)
            throw Error(QStringLiteral("Erreur lors de la génération de l'identifiant unique.(Insert)"));

        if (sqlite) {
            exec(query, QStringLiteral("Select Max(IdSequence) from t_Sequence"));
            if (!query.next() || query.value(0).isNull())
                throw Error(QStringLiteral("Erreur lors de la génération de l'identifiant unique.(Select)"));
            const int maximum = query.value(0).toInt();
            query.finish();
            const int first = maximum - inserted + 1;
            for (int id = first; id <= maximum; ++id)
                ids.append(id);
            exec(query, QStringLiteral("delete from t_Sequence where IdSequence >= %1 and IdSequence <= %2")
                            .arg(first)
                            .arg(maximum));
            exec(query, QStringLiteral("COMMIT"));
            db.WriteTrace(QStringLiteral("Transaction commiting with ID <1>"));
        } else {
            std::sort(ids.begin(), ids.end());
            db.WriteTrace(rollbackLine);
            if (!connection.rollback())
                throw Error(connection.lastError().text().trimmed());
        }
        return ids;
    } catch (...) {
        query.finish();
        db.WriteTrace(rollbackLine);
        if (sqlite)
            query.exec(QStringLiteral("ROLLBACK"));
        else
            connection.rollback();
        throw;
    }
}

} // namespace velmora
