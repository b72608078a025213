#include "database/Savepoint.h"

#include "common/Error.h"
#include "database/TdtmDatabase.h"

#include <QSqlError>
#include <QSqlQuery>

namespace velmora {

Savepoint::Savepoint(TdtmDatabase &database, QString name)
    : m_database(database)
    , m_name(std::move(name)) {
    run(m_database.dialect().savepointSql(m_name));
}

Savepoint::~Savepoint() {
    if (!m_open)
        return;
    try {
        rollback();
    } catch (const std::exception &e) {
        try {
            m_database.WriteTrace(QStringLiteral("Retour au point de sauvegarde impossible : ") +
                                  errorMessage(e));
        } catch (const std::exception &) {
        }
    }
}

void Savepoint::release() {
    m_open = false;
    run(m_database.dialect().releaseSavepointSql(m_name));
}

void Savepoint::rollback() {
    m_open = false;
    run(m_database.dialect().rollbackToSavepointSql(m_name));
    run(m_database.dialect().releaseSavepointSql(m_name));
}

void Savepoint::run(const QString &sql) {
    if (sql.isEmpty())
        return; // nothing to run on this engine
    QSqlQuery query(m_database.GetConnection());
    const bool done = query.exec(sql);
    // The trace is a developer's aid: a trace that cannot be written never stops the rollback.
    try {
        m_database.WriteTrace(sql);
    } catch (const std::exception &) {
    }
    if (!done) {
        const QString text = query.lastError().text().trimmed();
        throw Error(text.isEmpty() ? QStringLiteral("Erreur inconnue de la base de données.") : text);
    }
}

} // namespace velmora
