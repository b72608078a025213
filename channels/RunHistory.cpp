/*
 * Keeps one SQLite row per channel per run. RunHistory owns a read-write connection under a unique
 * name: it creates the schema on open, then appends rows, purges old ones and finds the last
 * complete upload. RunHistoryReader opens the same file read-only under its own connection name,
 * for the newest-first readings. Every statement goes through execute, which binds values by
 * position, finishes the query and turns database failures into Error. Dates are stored as
 * OperationLog::dateText text and compared as text in the where clauses.
 */
#include "channels/RunHistory.h"

#include "channels/OperationLog.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <functional>

namespace velmora {

namespace {

// A database error can carry an empty text; a fixed message stands in so the thrown Error never
// says nothing.
QString databaseMessage(const QSqlError &error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Erreur inconnue de la base de données.") : text;
}

// Each instance gets its own name in Qt's connection registry, so writers and readers of the same
// file can coexist.
QString newConnectionName(const char *prefix) {
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The row id orders the channels of one run as the run served them. The run-start index serves
// the newest-first readings and the purge; the channel index serves the per-channel look-ups.
const char *const Schema[] = {
    "CREATE TABLE IF NOT EXISTS RunHistory (Id INTEGER PRIMARY KEY, RunStart TEXT NOT NULL, "
    "Channel TEXT NOT NULL, Kind TEXT NOT NULL, StartDate TEXT NOT NULL, EndDate TEXT NOT NULL, "
    "Uploaded INTEGER NOT NULL, Downloaded INTEGER NOT NULL, AvailabilitiesSent INTEGER NOT NULL, "
    "Created INTEGER NOT NULL, Modified INTEGER NOT NULL, Cancelled INTEGER NOT NULL, "
    "OverbookingAlerts INTEGER NOT NULL, ErrorText TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS IX_RunHistory_RunStart ON RunHistory (RunStart)",
    "CREATE INDEX IF NOT EXISTS IX_RunHistory_Channel ON RunHistory (Channel, RunStart)",
};

const QString Columns = QStringLiteral(
    "SELECT RunStart, Channel, Kind, StartDate, EndDate, Uploaded, Downloaded, AvailabilitiesSent, "
    "Created, Modified, Cancelled, OverbookingAlerts, ErrorText FROM RunHistory ");

// Column positions follow Columns. Flags are stored as 0 or 1, and any non-zero value reads as
// true.
RunRecord recordOf(const QSqlQuery &query) {
    RunRecord record;
    record.runStart = fromDatabaseValue(query.value(0));
    record.channel = query.value(1).toString();
    record.origin = runOriginFromName(query.value(2).toString());
    record.start = fromDatabaseValue(query.value(3));
    record.end = fromDatabaseValue(query.value(4));
    record.uploaded = query.value(5).toInt() != 0;
    record.downloaded = query.value(6).toInt() != 0;
    record.availabilitiesSent = query.value(7).toInt();
    record.counts.created = query.value(8).toInt();
    record.counts.modified = query.value(9).toInt();
    record.counts.cancelled = query.value(10).toInt();
    record.counts.overbookingAlerts = query.value(11).toInt();
    record.errorText = query.value(12).toString();
    return record;
}

// Runs one statement on a connection, handing each row to `onRow`; raises Error with the
// database's text. Every select is finished at once: an active one would hold a read lock
// against the other connection's writes.
void execute(const QString &connectionName, const QString &sql, const QVariantList &values,
             const std::function<void(const QSqlQuery &)> &onRow = {}) {
    // The failure is collected inside the block and thrown only after the query is finished and
    // destroyed.
    QString failure;
    {
        QSqlQuery query(QSqlDatabase::database(connectionName, false));
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            failure = databaseMessage(query.lastError());
        } else {
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (!query.exec()) {
                failure = databaseMessage(query.lastError());
            } else if (onRow) {
                // An Error raised by `onRow` is kept, then thrown again once the query is
                // finished.
                try {
                    while (query.next())
                        onRow(query);
                } catch (const Error &e) {
                    failure = e.message();
                }
                // next() also returns false on a failed step, so the last error tells an end of
                // rows from a failure.
                if (failure.isEmpty() && query.lastError().isValid())
                    failure = databaseMessage(query.lastError());
            }
        }
        query.finish();
    }
    if (!failure.isEmpty())
        throw Error(failure);
}

// `where` follows Columns, which ends with a space.
QList<RunRecord> records(const QString &connectionName, const QString &where, const QVariantList &values) {
    QList<RunRecord> list;
    execute(connectionName, Columns + where, values,
            [&list](const QSqlQuery &query) { list << recordOf(query); });
    return list;
}

// A name never registered is ignored, so closing twice or before opening does nothing.
void removeConnection(const QString &connectionName) {
    if (!QSqlDatabase::contains(connectionName))
        return;
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace

RunHistory::RunHistory()
    : m_connectionName(newConnectionName("velmora-history-")) {}

RunHistory::~RunHistory() {
    close();
}

void RunHistory::open(const QString &logFile) {
    // Any earlier connection is dropped first, so calling open again switches to the new file.
    close();
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(logFile);
        // A locked database is waited on for up to 10000 ms before the statement fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            failure = databaseMessage(db.lastError());
    }
    if (failure.isEmpty()) {
        try {
            // Every statement uses IF NOT EXISTS, so opening an existing history changes nothing.
            for (const char *statement : Schema)
                execute(m_connectionName, QString::fromLatin1(statement), {});
        } catch (const Error &e) {
            failure = e.message();
        }
    }
    if (!failure.isEmpty()) {
        // On failure the connection is removed, leaving the object closed and the name free for
        // the next open.
        removeConnection(m_connectionName);
        throw Error(failure);
    }
    m_open = true;
}

void RunHistory::close() {
    m_open = false;
    removeConnection(m_connectionName);
}

bool RunHistory::isOpen() const {
    return m_open;
}

void RunHistory::append(const RunRecord &record) {
    // Only append raises when the history is closed; purge returns 0 and lastRealUploadStart
    // returns nothing.
    if (!m_open)
        throw Error(QStringLiteral("Historique des mises à jour non ouvert."));
    execute(m_connectionName,
            QStringLiteral("INSERT INTO RunHistory (RunStart, Channel, Kind, StartDate, EndDate, Uploaded, "
                           "Downloaded, AvailabilitiesSent, Created, Modified, Cancelled, OverbookingAlerts, "
                           "ErrorText) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {OperationLog::dateText(record.runStart), record.channel, runOriginName(record.origin),
             OperationLog::dateText(record.start), OperationLog::dateText(record.end),
             record.uploaded ? 1 : 0, record.downloaded ? 1 : 0, record.availabilitiesSent,
             record.counts.created, record.counts.modified, record.counts.cancelled,
             // never null: an empty text says "no error"
             record.counts.overbookingAlerts,
             record.errorText.isNull() ? QStringLiteral("") : record.errorText});
}

int RunHistory::purge(int purgeDelayDays) {
    if (!m_open)
        return 0;
    // With a delay of 30 days, rows whose RunStart text sorts before now minus 30 days are
    // deleted.
    const QDateTime cutoff = currentDateTime().addDays(-purgeDelayDays);
    int deleted = 0;
    QString failure;
    {
        QSqlQuery purge(QSqlDatabase::database(m_connectionName, false));
        purge.prepare(QStringLiteral("DELETE FROM RunHistory WHERE RunStart < ?"));
        purge.addBindValue(OperationLog::dateText(cutoff));
        if (purge.exec())
            deleted = purge.numRowsAffected();
        else
            failure = databaseMessage(purge.lastError());
    }
    if (!failure.isEmpty())
        throw Error(failure);
    return deleted;
}

std::optional<QDateTime> RunHistory::lastRealUploadStart() const {
    if (!m_open)
        return std::nullopt;
    // A run counts when every channel it served uploaded and none failed: the planning changes
    // since its start reached every channel.
    std::optional<QDateTime> start;
    // Simulations are left out. Within each run, min(Uploaded) = 1 requires every row to have
    // uploaded, and max(ErrorText <> '') = 0 requires no error text. A run where channel A
    // uploaded but B did not is skipped, and the next older run is tried.
    execute(m_connectionName,
            QStringLiteral("SELECT RunStart FROM RunHistory WHERE Kind <> ? GROUP BY RunStart "
                           "HAVING min(Uploaded) = 1 AND max(ErrorText <> '') = 0 "
                           "ORDER BY RunStart DESC LIMIT 1"),
            {runOriginName(RunOrigin::Simulation)},
            [&start](const QSqlQuery &query) { start = fromDatabaseValue(query.value(0)); });
    return start;
}

RunHistoryReader::RunHistoryReader(const QString &logFile)
    : m_connectionName(newConnectionName("velmora-history-reader-")) {
    // Opening a missing file read-only would fail like an unreadable one: a folder where the
    // program never wrote its log has no history, which is not a fault of the history.
    if (!QFileInfo::exists(logFile))
        return;
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(logFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            failure = databaseMessage(db.lastError());
    }
    if (failure.isEmpty()) {
        try {
            // Read here, so that a file that is no database fails now rather than at a reading.
            execute(m_connectionName,
                    QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                    {QStringLiteral("RunHistory")},
                    [this](const QSqlQuery &query) { m_exists = query.value(0).toInt() > 0; });
        } catch (const Error &e) {
            failure = e.message();
        }
    }
    if (!failure.isEmpty()) {
        removeConnection(m_connectionName);
        throw Error(failure);
    }
}

RunHistoryReader::~RunHistoryReader() {
    removeConnection(m_connectionName);
}

bool RunHistoryReader::exists() const {
    return m_exists;
}

QList<RunRecord> RunHistoryReader::lastRuns(int count) const {
    if (!m_exists)
        return {};
    // The subquery takes the `count` newest distinct run starts, and its minimum is the oldest of
    // them. With runs at 10:00, 11:00, 12:00 and 13:00 and a count of 3, rows from 11:00 on are
    // returned. Within a run, rows come in serving order.
    return records(m_connectionName,
                   QStringLiteral("WHERE RunStart >= (SELECT min(RunStart) FROM (SELECT DISTINCT RunStart "
                                  "FROM RunHistory ORDER BY RunStart DESC LIMIT ?)) "
                                  "ORDER BY RunStart DESC, Id"),
                   {count});
}

QList<RunRecord> RunHistoryReader::since(const QDateTime &since) const {
    if (!m_exists)
        return {};
    // The bound is inclusive: a run starting exactly at `since` is returned.
    return records(m_connectionName, QStringLiteral("WHERE RunStart >= ? ORDER BY RunStart DESC, Id"),
                   {OperationLog::dateText(since)});
}

std::optional<RunRecord> RunHistoryReader::lastOf(const QString &channel,
                                                  bool (*filter)(const RunRecord &)) const {
    if (!m_exists)
        return std::nullopt;
    // Walks the channel's rows newest first, a page at a time, and stops at the first match.
    constexpr int Page = 100;
    // Pages start at offsets 0, 100, 200 and so on. With 250 non-matching rows, the pages hold
    // 100, 100 and 50 rows, and the short page ends the walk with no result. A null filter takes
    // the channel's newest row.
    for (int offset = 0;; offset += Page) {
        const QList<RunRecord> page =
            records(m_connectionName,
                    QStringLiteral("WHERE Channel = ? ORDER BY RunStart DESC, Id DESC LIMIT ? OFFSET ?"),
                    {channel, Page, offset});
        for (const RunRecord &record : page)
            if (!filter || filter(record))
                return record;
        if (page.size() < Page)
            return std::nullopt;
    }
}

QList<RunRecord> RunHistoryReader::lastRun(bool includeSimulations) const {
    if (!m_exists)
        return {};
    // Returns all rows of the newest run start, in the order the run served its channels.
    if (includeSimulations)
        return records(m_connectionName,
                       QStringLiteral("WHERE RunStart = (SELECT max(RunStart) FROM RunHistory) ORDER BY Id"),
                       {});
    // Skips to the newest run start that has a non-simulation row, and returns every row of that
    // start.
    return records(m_connectionName,
                   QStringLiteral("WHERE RunStart = (SELECT max(RunStart) FROM RunHistory WHERE Kind <> ?) "
                                  "ORDER BY Id"),
                   {runOriginName(RunOrigin::Simulation)});
}

} // namespace velmora
