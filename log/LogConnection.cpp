#include "log/LogConnection.h"

#include "common/Error.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace velmora {

namespace {

QString databaseMessage(const QSqlError &error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Erreur inconnue de la base de données.") : text;
}

} // namespace

LogConnection::LogConnection(const char *prefix)
    : m_name(QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

LogConnection::~LogConnection() {
    close();
}

void LogConnection::open(const QString &file, Access access) {
    close();
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(access == Access::ReadOnly
                                 ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000")
                                 : QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            failure = databaseMessage(db.lastError());
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(m_name);
        throw Error(failure);
    }
    m_open = true;
}

void LogConnection::close() {
    m_open = false;
    if (!QSqlDatabase::contains(m_name))
        return;
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

int LogConnection::execute(const QString &sql, const QVariantList &values,
                           const std::function<void(const QSqlQuery &)> &onRow) const {
    QString failure;
    int changed = 0;
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            failure = databaseMessage(query.lastError());
        } else {
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (!query.exec()) {
                failure = databaseMessage(query.lastError());
            } else if (query.isSelect()) {
                try {
                    while (query.next())
                        if (onRow)
                            onRow(query);
                } catch (const Error &e) {
                    failure = e.message();
                }
                if (failure.isEmpty() && query.lastError().isValid())
                    failure = databaseMessage(query.lastError());
            } else {
                changed = query.numRowsAffected();
            }
        }
        query.finish();
    }
    if (!failure.isEmpty())
        throw Error(failure);
    return changed;
}

void LogConnection::transaction(const std::function<void()> &work) const {
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.transaction())
        throw Error(databaseMessage(db.lastError()));
    try {
        work();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const QString failure = databaseMessage(db.lastError());
        db.rollback();
        throw Error(failure);
    }
}

} // namespace velmora
