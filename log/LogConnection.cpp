/*
 * Wraps one named Qt SQLite connection per object. The name is the prefix plus a fresh UUID, so
 * several objects coexist in the process. open registers and opens the connection with its busy
 * timeout; execute and transaction look it up by that name without reopening it. Every failure
 * goes through raiseFailure, which throws LogFileCorrupt or Error depending on SQLite's native
 * code. Each database and query handle lives in an inner block that ends before removeDatabase or
 * a throw.
 */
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

// SQLITE_CORRUPT and SQLITE_NOTADB, extended codes included.
bool isCorruption(const QSqlError &error) {
    bool isNumber = false;
    // Extended codes keep the primary code in the low byte: 267 & 0xff gives 11. An empty or
    // non-numeric code never counts as corruption.
    const int code = error.nativeErrorCode().toInt(&isNumber) & 0xff;
    return isNumber && (code == 11 || code == 26);
}

[[noreturn]] void raiseFailure(const QString &message, bool corrupt) {
    if (corrupt)
        throw LogFileCorrupt(message);
    throw Error(message);
}

} // namespace

LogConnection::LogConnection(const char *prefix)
    : m_name(QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

LogConnection::~LogConnection() {
    close();
}

void LogConnection::open(const QString &file, Access access) {
    // Closing first means a second open reuses the name without colliding with the earlier
    // connection.
    close();
    QString failure;
    bool corrupt = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(
            access == Access::ReadOnly
                ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(ReaderBusyMs)
                : QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(WriterBusyMs));
        if (!db.open()) {
            failure = databaseMessage(db.lastError());
            corrupt = isCorruption(db.lastError());
        }
    }
    // The handle's block has ended, so the failed connection can be removed, leaving isOpen false.
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(m_name);
        raiseFailure(failure, corrupt);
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
    bool corrupt = false;
    int changed = 0;
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            failure = databaseMessage(query.lastError());
            corrupt = isCorruption(query.lastError());
        } else {
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (!query.exec()) {
                failure = databaseMessage(query.lastError());
                corrupt = isCorruption(query.lastError());
            } else if (query.isSelect()) {
                // An Error from onRow stops the rows; its message is kept and never counted as
                // corruption.
                try {
                    while (query.next())
                        if (onRow)
                            onRow(query);
                } catch (const Error &e) {
                    failure = e.message();
                }
                // next() also returns false on a failure partway through, so lastError tells that
                // apart from the end of the rows.
                if (failure.isEmpty() && query.lastError().isValid()) {
                    failure = databaseMessage(query.lastError());
                    corrupt = isCorruption(query.lastError());
                }
            } else {
                // A select returns 0 here; only other statements report changed rows.
                changed = query.numRowsAffected();
            }
        }
        // Finishing here releases the select's read lock before any throw.
        query.finish();
    }
    if (!failure.isEmpty())
        raiseFailure(failure, corrupt);
    return changed;
}

void LogConnection::transaction(const std::function<void()> &work) const {
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.transaction())
        raiseFailure(databaseMessage(db.lastError()), isCorruption(db.lastError()));
    try {
        work();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        // The message and code are taken before rollback can replace lastError. Rolling back ends
        // the open transaction so the next one can begin.
        const QString failure = databaseMessage(db.lastError());
        const bool corrupt = isCorruption(db.lastError());
        db.rollback();
        raiseFailure(failure, corrupt);
    }
}

} // namespace velmora
