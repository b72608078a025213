#include "log/RunHistory.h"

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "log/OperationLog.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>
#include <limits>

namespace velmora {

namespace {

// The row id orders the channels of one run as the run served them. The run-start index serves
// the newest-first readings and the purge; the channel index serves the per-channel look-ups.
const char *const Schema[] = {
    "CREATE TABLE IF NOT EXISTS RunHistory (Id INTEGER PRIMARY KEY, RunStart TEXT NOT NULL, "
    "Channel TEXT NOT NULL, Kind TEXT NOT NULL, StartDate TEXT NOT NULL, EndDate TEXT NOT NULL, "
    "Uploaded INTEGER NOT NULL, Downloaded INTEGER NOT NULL, AvailabilitiesSent INTEGER NOT NULL, "
    "Created INTEGER NOT NULL, Modified INTEGER NOT NULL, Cancelled INTEGER NOT NULL, "
    "OverbookingAlerts INTEGER NOT NULL, ErrorText TEXT NOT NULL, Stopped INTEGER NOT NULL DEFAULT 0, "
    "UpToDate INTEGER NOT NULL DEFAULT 0, FailureKind TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS IX_RunHistory_RunStart ON RunHistory (RunStart)",
    "CREATE INDEX IF NOT EXISTS IX_RunHistory_Channel ON RunHistory (Channel, RunStart)",
    // The rows that may be rare among a channel's latest (RunHistoryReader::Uploads and the
    // others): the newest is found at once however far back it lies.
    "CREATE INDEX IF NOT EXISTS IX_RunHistory_Uploads ON RunHistory (Channel, RunStart) WHERE Uploaded <> 0 "
    "AND Kind <> 'simulation'",
    "CREATE INDEX IF NOT EXISTS IX_RunHistory_Downloads ON RunHistory (Channel, RunStart) WHERE Downloaded "
    "<> 0 AND Kind <> 'simulation'",
    "CREATE INDEX IF NOT EXISTS IX_RunHistory_Errors ON RunHistory (Channel, RunStart) WHERE ErrorText <> ''",
    "CREATE TABLE IF NOT EXISTS LastUploads (Channel TEXT PRIMARY KEY, RunStart TEXT NOT NULL, "
    "Grid TEXT NOT NULL)",
    // One row while the inbox cannot keep the answers; none once it does.
    "CREATE TABLE IF NOT EXISTS InboxHealth (Id INTEGER PRIMARY KEY CHECK (Id = 1), Since TEXT NOT NULL, "
    "Problem TEXT NOT NULL)",
};

// The columns added since the table's first version, with what a file of an earlier version that
// lacks them reads there.
struct AddedColumn {
    const char *name;
    const char *type;
    const char *absent;
};
const AddedColumn AddedColumns[] = {
    {"Stopped", "INTEGER NOT NULL DEFAULT 0", "0"},
    {"UpToDate", "INTEGER NOT NULL DEFAULT 0", "0"},
    {"FailureKind", "TEXT NOT NULL DEFAULT ''", "''"},
};

// `added`: the added columns as the file has them (addedColumnsOf).
QString historyColumns(const QString &added) {
    return QStringLiteral(
               "SELECT RunStart, Channel, Kind, StartDate, EndDate, Uploaded, Downloaded, "
               "AvailabilitiesSent, Created, Modified, Cancelled, OverbookingAlerts, ErrorText, %1, Id "
               "FROM RunHistory ")
        .arg(added);
}

bool hasColumn(const LogConnection &connection, const char *column) {
    bool found = false;
    connection.execute(QStringLiteral("SELECT count(*) FROM pragma_table_info('RunHistory') WHERE name = ?"),
                       {QString::fromLatin1(column)},
                       [&found](const QSqlQuery &query) { found = query.value(0).toInt() > 0; });
    return found;
}

// "Stopped, UpToDate, FailureKind", with the value read in place of a column the file lacks.
QString addedColumnsOf(const LogConnection *connection) {
    QStringList columns;
    for (const AddedColumn &column : AddedColumns)
        columns << QString::fromLatin1(connection && hasColumn(*connection, column.name) ? column.name
                                                                                         : column.absent);
    return columns.join(QStringLiteral(", "));
}

// Earlier versions wrote a stop as the block's error: the stop line of the run, and the message of
// the transfer that the stop cut. Such a row reads as stopped, with its other failures only.
void readEarlierStop(RunRecord &record) {
    static const QStringList StopTexts{
        QStringLiteral("Mise à jour interrompue à la demande de l'utilisateur"),
        QStringLiteral("Transfert interrompu : arrêt du programme.")};
    if (record.errorText.isEmpty())
        return;
    QStringList failures;
    for (const QString &piece : record.errorText.split(QStringLiteral("; "))) {
        if (StopTexts.contains(piece))
            record.stopped = true;
        else
            failures << piece;
    }
    if (record.stopped)
        record.errorText = failures.join(QStringLiteral("; "));
}

// The dates are stored in UTC, "yyyy-MM-dd HH:mm:ss.zzzZ", which sorts as it reads whatever the
// clocks of summer and winter do. Rows of earlier versions hold the local time without the "Z";
// the writer turns them to UTC once (RunHistory::open), and a reader reads them as local time.
const QString StoredForm = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

QString storedDate(const QDateTime &value) {
    return value.toUTC().toString(StoredForm) + QLatin1Char('Z');
}

// The stored form read by hand: Status reads thousands of dates, and QDateTime::fromString costs
// many times more.
QDateTime readDate(const QVariant &value) {
    const QString text = value.toString();
    if (text.size() != 24 || !text.endsWith(QLatin1Char('Z')))
        return fromDatabaseValue(value);
    const auto number = [&text](int from, int length) {
        int result = 0;
        for (int i = from; i < from + length; ++i)
            result = result * 10 + (text.at(i).unicode() - '0');
        return result;
    };
    const QDateTime utc(QDate(number(0, 4), number(5, 2), number(8, 2)),
                        QTime(number(11, 2), number(14, 2), number(17, 2), number(20, 3)), Qt::UTC);
    return utc.toLocalTime();
}

RunRecord recordOf(const QSqlQuery &query) {
    RunRecord record;
    record.runStart = readDate(query.value(0));
    record.channel = query.value(1).toString();
    record.origin = runOriginFromName(query.value(2).toString());
    record.start = readDate(query.value(3));
    record.end = readDate(query.value(4));
    record.uploaded = query.value(5).toInt() != 0;
    record.downloaded = query.value(6).toInt() != 0;
    record.availabilitiesSent = query.value(7).toInt();
    record.counts.created = query.value(8).toInt();
    record.counts.modified = query.value(9).toInt();
    record.counts.cancelled = query.value(10).toInt();
    record.counts.overbookingAlerts = query.value(11).toInt();
    record.errorText = query.value(12).toString();
    record.stopped = query.value(13).toInt() != 0;
    record.upToDate = query.value(14).toInt() != 0;
    record.failureKind = failureKindFromName(query.value(15).toString());
    if (!record.stopped)
        readEarlierStop(record);
    return record;
}

QList<RunRecord> records(const LogConnection &connection, const QString &added, const QString &where,
                         const QVariantList &values, QList<qint64> *ids = nullptr) {
    QList<RunRecord> list;
    connection.execute(historyColumns(added) + where, values, [&list, ids](const QSqlQuery &query) {
        list << recordOf(query);
        if (ids)
            *ids << query.value(16).toLongLong();
    });
    return list;
}

// The first row that `filter` takes, a page at a time from where the last page ended (never by
// OFFSET, which reads every row it skips), LastOfRows rows at most. `where` ends with the page's
// words: after the `values`, a run start twice, a row id and the page's size.
std::optional<RunRecord> firstMatching(const LogConnection &connection, const QString &added,
                                       const QString &where, const QVariantList &values, QString fromStart,
                                       bool (*filter)(const RunRecord &)) {
    constexpr int Page = 100;
    qint64 fromId = std::numeric_limits<qint64>::max();
    for (int read = 0; read < RunHistoryReader::LastOfRows; read += Page) {
        QList<qint64> ids;
        const QList<RunRecord> page = records(
            connection, added, where, values + QVariantList{fromStart, fromStart, fromId, Page}, &ids);
        for (const RunRecord &record : page)
            if (!filter || filter(record))
                return record;
        if (page.size() < Page)
            return std::nullopt;
        fromStart = storedDate(page.last().runStart);
        fromId = ids.last();
    }
    return std::nullopt;
}

// Sorts after every stored date: no row is left out.
const QString NoLimit = QStringLiteral("9999");

} // namespace

RunHistory::RunHistory()
    : m_connection("velmora-history-") {}

RunHistory::~RunHistory() = default;

void RunHistory::open(const QString &logFile) {
    m_connection.open(logFile, LogConnection::Access::ReadWrite);
    try {
        for (const char *statement : Schema)
            m_connection.execute(QString::fromLatin1(statement));
        // A file of an earlier version: its rows keep reading as they were written.
        for (const AddedColumn &column : AddedColumns)
            if (!hasColumn(m_connection, column.name))
                m_connection.execute(
                    QStringLiteral("ALTER TABLE RunHistory ADD COLUMN %1 %2")
                        .arg(QString::fromLatin1(column.name), QString::fromLatin1(column.type)));
        // Local dates of earlier versions, to UTC once (SQLite's "utc" reads the same zone as the
        // program): mixed with UTC rows they would sort an hour or two apart.
        m_connection.execute(QStringLiteral(
            "UPDATE RunHistory SET RunStart = strftime('%Y-%m-%d %H:%M:%f', RunStart, 'utc') || 'Z', "
            "StartDate = strftime('%Y-%m-%d %H:%M:%f', StartDate, 'utc') || 'Z', "
            "EndDate = strftime('%Y-%m-%d %H:%M:%f', EndDate, 'utc') || 'Z' WHERE RunStart NOT LIKE '%Z'"));
    } catch (const Error &) {
        m_connection.close();
        throw;
    }
}

void RunHistory::close() {
    m_connection.close();
}

bool RunHistory::isOpen() const {
    return m_connection.isOpen();
}

void RunHistory::append(const RunRecord &record, const QByteArray &grid) {
    if (!isOpen())
        throw Error(QStringLiteral("Historique des mises à jour non ouvert."));
    if (grid.isEmpty() || !record.uploaded || record.origin == RunOrigin::Simulation) {
        appendRow(record);
        return;
    }
    // Together or not at all: the grid shown is the one of the upload the history names.
    m_connection.transaction([&] {
        appendRow(record);
        m_connection.execute(
            QStringLiteral("INSERT OR REPLACE INTO LastUploads (Channel, RunStart, Grid) VALUES (?, ?, ?)"),
            {record.channel, storedDate(record.runStart), QString::fromUtf8(grid)});
    });
}

void RunHistory::appendRow(const RunRecord &record) {
    m_connection.execute(
        QStringLiteral(
            "INSERT INTO RunHistory (RunStart, Channel, Kind, StartDate, EndDate, Uploaded, "
            "Downloaded, AvailabilitiesSent, Created, Modified, Cancelled, OverbookingAlerts, "
            "ErrorText, Stopped, UpToDate, FailureKind) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?)"),
        {storedDate(record.runStart), record.channel, runOriginName(record.origin), storedDate(record.start),
         storedDate(record.end), record.uploaded ? 1 : 0, record.downloaded ? 1 : 0,
         record.availabilitiesSent, record.counts.created, record.counts.modified, record.counts.cancelled,
         // never null: an empty text says "no error"
         record.counts.overbookingAlerts, record.errorText.isNull() ? QStringLiteral("") : record.errorText,
         record.stopped ? 1 : 0, record.upToDate ? 1 : 0,
         record.failed() ? failureKindName(record.failureKind) : QStringLiteral("")});
}

int RunHistory::purge(int purgeDelayDays) {
    if (!isOpen())
        return 0;
    const QDateTime cutoff = currentDateTime().addDays(-purgeDelayDays);
    int purged = 0;
    m_connection.transaction([&] {
        purged = m_connection.execute(QStringLiteral("DELETE FROM RunHistory WHERE RunStart < ?"),
                                      {storedDate(cutoff)});
        m_connection.execute(QStringLiteral("DELETE FROM LastUploads WHERE RunStart < ?"),
                             {storedDate(cutoff)});
    });
    return purged;
}

std::optional<QDateTime> RunHistory::lastRealUploadStart() const {
    if (!isOpen())
        return std::nullopt;
    // A run counts when every channel it served uploaded and none failed: the planning changes
    // since its start reached every channel.
    std::optional<QDateTime> start;
    m_connection.execute(
        QStringLiteral("SELECT RunStart FROM RunHistory WHERE Kind <> ? GROUP BY RunStart "
                       "HAVING min(Uploaded) = 1 AND max(ErrorText <> '') = 0 AND max(Stopped) = 0 "
                       "ORDER BY RunStart DESC LIMIT 1"),
        {runOriginName(RunOrigin::Simulation)},
        [&start](const QSqlQuery &query) { start = readDate(query.value(0)); });
    return start;
}

void RunHistory::setInboxProblem(const QString &problem) {
    if (problem.isEmpty())
        m_connection.execute(QStringLiteral("DELETE FROM InboxHealth"));
    else
        // The first moment of a run of failures is kept; the reason is the latest.
        m_connection.execute(QStringLiteral("INSERT INTO InboxHealth (Id, Since, Problem) VALUES (1, ?, ?) "
                                            "ON CONFLICT (Id) DO UPDATE SET Problem = excluded.Problem"),
                             {storedDate(currentDateTime()), problem});
}

std::optional<InboxProblem> RunHistoryReader::inboxProblem() const {
    std::optional<InboxProblem> found;
    if (!m_connection.isOpen())
        return found;
    bool exists = false;
    m_connection.execute(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'InboxHealth'"),
        {}, [&exists](const QSqlQuery &query) { exists = query.value(0).toInt() > 0; });
    if (!exists) // a file of an earlier version
        return found;
    m_connection.execute(QStringLiteral("SELECT Since, Problem FROM InboxHealth"), {},
                         [&found](const QSqlQuery &query) {
                             found = InboxProblem{readDate(query.value(0)), query.value(1).toString()};
                         });
    return found;
}

RunHistoryReader::RunHistoryReader(const QString &logFile)
    : m_connection("velmora-history-reader-") {
    // Opening a missing file read-only would fail like an unreadable one: a folder where the
    // program never wrote its log has no history, which is not a fault of the history.
    if (!QFileInfo::exists(logFile))
        return;
    m_connection.open(logFile, LogConnection::Access::ReadOnly);
    // Read here, so that a file that is no database fails now rather than at a reading.
    m_connection.execute(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
        {QStringLiteral("RunHistory")},
        [this](const QSqlQuery &query) { m_exists = query.value(0).toInt() > 0; });
    m_addedColumns = addedColumnsOf(m_exists ? &m_connection : nullptr);
    m_connection.execute(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
        {QStringLiteral("LastUploads")},
        [this](const QSqlQuery &query) { m_hasLastUploads = query.value(0).toInt() > 0; });
}

QList<StoredUpload> RunHistoryReader::lastUploads() const {
    QList<StoredUpload> uploads;
    if (!m_hasLastUploads)
        return uploads;
    QString where;
    QVariantList values;
    if (!m_until.isEmpty()) {
        where = QStringLiteral(" WHERE RunStart <= ?");
        values << m_until;
    }
    m_connection.execute(QStringLiteral("SELECT Channel, RunStart, Grid FROM LastUploads") + where +
                             QStringLiteral(" ORDER BY Channel"),
                         values, [&uploads](const QSqlQuery &query) {
                             uploads << StoredUpload{query.value(0).toString(), readDate(query.value(1)),
                                                     query.value(2).toString().toUtf8()};
                         });
    return uploads;
}

RunHistoryReader::~RunHistoryReader() = default;

bool RunHistoryReader::exists() const {
    return m_exists;
}

void RunHistoryReader::ignoreAfter(const QDateTime &moment) const {
    m_until = storedDate(moment);
}

int RunHistoryReader::ignoredCount() const {
    if (!m_exists || m_until.isEmpty())
        return 0;
    int count = 0;
    m_connection.execute(QStringLiteral("SELECT count(*) FROM RunHistory WHERE RunStart > ?"), {m_until},
                         [&count](const QSqlQuery &query) { count = query.value(0).toInt(); });
    return count;
}

QString RunHistoryReader::until() const {
    return m_until.isEmpty() ? NoLimit : m_until;
}

QList<RunRecord> RunHistoryReader::lastRuns(int count) const {
    if (!m_exists)
        return {};
    return records(m_connection, m_addedColumns,
                   QStringLiteral("WHERE RunStart <= ? AND RunStart >= (SELECT min(RunStart) FROM (SELECT "
                                  "DISTINCT RunStart FROM RunHistory WHERE RunStart <= ? ORDER BY RunStart "
                                  "DESC LIMIT ?)) ORDER BY RunStart DESC, Id"),
                   {until(), until(), count});
}

QList<RunRecord> RunHistoryReader::since(const QDateTime &since) const {
    if (!m_exists)
        return {};
    return records(m_connection, m_addedColumns,
                   QStringLiteral("WHERE RunStart >= ? AND RunStart <= ? ORDER BY RunStart DESC, Id"),
                   {storedDate(since), until()});
}

// Both walks go by firstMatching, on the index of the channel and run start (or a partial one).
std::optional<RunRecord> RunHistoryReader::lastOf(const QString &channel, bool (*filter)(const RunRecord &),
                                                  RowKind kind) const {
    if (!m_exists)
        return std::nullopt;
    // The same words as the partial indexes of the schema, so that the database takes them.
    QString among;
    switch (kind) {
    case RowKind::Any:
        break;
    case RowKind::Uploads:
        among = QStringLiteral("AND Uploaded <> 0 AND Kind <> 'simulation' ");
        break;
    case RowKind::Downloads:
        among = QStringLiteral("AND Downloaded <> 0 AND Kind <> 'simulation' ");
        break;
    case RowKind::Errors:
        among = QStringLiteral("AND ErrorText <> '' ");
        break;
    }
    return firstMatching(
        m_connection, m_addedColumns,
        QStringLiteral("WHERE Channel = ? AND (RunStart < ? OR (RunStart = ? AND Id < ?)) ") + among +
            QStringLiteral("ORDER BY RunStart DESC, Id DESC LIMIT ?"),
        {channel}, until(), filter);
}

std::optional<RunRecord> RunHistoryReader::firstOf(const QString &channel, const QDateTime &after,
                                                   bool (*filter)(const RunRecord &)) const {
    if (!m_exists)
        return std::nullopt;
    // Rows of one run start after `after` together: the first page begins past every id.
    return firstMatching(
        m_connection, m_addedColumns,
        QStringLiteral("WHERE Channel = ? AND RunStart <= ? AND (RunStart > ? OR (RunStart = ? AND "
                       "Id > ?)) ORDER BY RunStart, Id LIMIT ?"),
        {channel, until()}, after.isValid() ? storedDate(after) : QString(), filter);
}

QList<RunRecord> RunHistoryReader::lastRun(bool includeSimulations) const {
    if (!m_exists)
        return {};
    if (includeSimulations)
        return records(m_connection, m_addedColumns,
                       QStringLiteral("WHERE RunStart = (SELECT max(RunStart) FROM RunHistory WHERE RunStart "
                                      "<= ?) ORDER BY Id"),
                       {until()});
    return records(
        m_connection, m_addedColumns,
        QStringLiteral("WHERE RunStart = (SELECT max(RunStart) FROM RunHistory WHERE Kind <> ? AND "
                       "RunStart <= ?) ORDER BY Id"),
        {runOriginName(RunOrigin::Simulation), until()});
}

} // namespace velmora
