#include "database/IdGenerator.h"

#include "common/Error.h"
#include "database/TdtmDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <exception>

namespace velmora {

namespace {

void exec(QSqlQuery &query, const QString &sql) {
    if (!query.exec(sql))
        throw Error(query.lastError().text().trimmed());
}

} // namespace

qint64 IdGenerator::NewId() {
    if (m_cache.isEmpty())
        m_cache = reserve(m_database.IdGenPacketSize());
    return m_cache.takeFirst();
}

// Without AUTOINCREMENT, SQLite hands the largest deleted value out again: the rows a reservation
// deletes would come back in the next one.
void IdGenerator::requireAutoincrement(QSqlQuery &query) {
    if (m_autoincrementChecked)
        return;
    exec(query,
         QStringLiteral("select sql from sqlite_master where type='table' and lower(name)='t_sequence'"));
    const QString definition = query.next() ? query.value(0).toString() : QString();
    query.finish();
    if (!definition.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
        throw Error(QStringLiteral("La table t_Sequence doit avoir une colonne IdSequence AUTOINCREMENT : "
                                   "sans elle, des identifiants seraient distribués deux fois."));
    m_autoincrementChecked = true;
}

// One reservation on the identifier connection. On SQLite the counter of an AUTOINCREMENT
// column rolls back with the transaction, so the reservation deletes its rows and commits;
// the write lock it holds makes the n values below the maximum its own. On server engines the
// identity is never rolled back, other programs insert at the same time, and the values are
// those the insert reports.
QList<qint64> IdGenerator::reserve(int packetSize) {
    TdtmDatabase &db = m_database;
    const SqlDialect &dialect = db.dialect();
    const bool sqlite = dialect.engine() == SqlEngine::SQLite;
    if (sqlite && db.TransactionLevel() > 1)
        throw Error(
            QStringLiteral("Erreur lors de la génération de l'identifiant unique : une transaction est "
                           "ouverte sur la connexion principale."));

    QSqlDatabase connection = db.getIdConnection();
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    exec(query, QStringLiteral("Select 1 from t_Sequence"));
    query.finish();
    if (sqlite)
        requireAutoincrement(query);

    db.WriteTrace(QStringLiteral("Transaction starting with ID <1>"));
    if (sqlite)
        exec(query, QStringLiteral("BEGIN IMMEDIATE"));
    else if (!connection.transaction())
        throw Error(connection.lastError().text().trimmed());

    const QString rollbackLine = QStringLiteral("Transaction rollbacking with ID <1>");
    QList<qint64> ids;
    try {
        int inserted = 0;
        auto insert = [&](int count) {
            exec(query, dialect.reserveIdentifiersSql(count));
            if (dialect.reservationReturnsIdentifiers()) {
                while (query.next())
                    ids.append(query.value(0).toLongLong());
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
            const qint64 maximum = query.value(0).toLongLong();
            query.finish();
            const qint64 first = maximum - inserted + 1;
            for (qint64 id = first; id <= maximum; ++id)
                ids.append(id);
            exec(query, QStringLiteral("delete from t_Sequence where IdSequence >= %1 and IdSequence <= %2")
                            .arg(first)
                            .arg(maximum));
            exec(query, QStringLiteral("COMMIT"));
        }
    } catch (...) {
        query.finish();
        // The transaction ends whatever the trace does (on SQLite it holds the write lock); the
        // first failure is the one raised.
        if (sqlite)
            query.exec(QStringLiteral("ROLLBACK"));
        else
            connection.rollback();
        try {
            db.WriteTrace(rollbackLine);
        } catch (...) {
        }
        throw;
    }

    if (sqlite) {
        db.WriteTrace(QStringLiteral("Transaction commiting with ID <1>"));
        return ids;
    }
    // The values are this reservation's once the insert has reported them: the rollback only
    // throws the rows away, and happens whatever the trace does.
    std::sort(ids.begin(), ids.end());
    std::exception_ptr traceError;
    try {
        db.WriteTrace(rollbackLine);
    } catch (...) {
        traceError = std::current_exception();
    }
    if (!connection.rollback())
        throw Error(connection.lastError().text().trimmed());
    if (traceError)
        std::rethrow_exception(traceError);
    return ids;
}

} // namespace velmora
