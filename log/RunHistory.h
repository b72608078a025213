#pragma once

#include "log/LogConnection.h"
#include "log/RunRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// The history of runs: one row per channel per run, in table `RunHistory` of the operation log's
// file (never the hotel database). The engine is its only writer; the Status command and the
// window read it through read-only connections of their own (RunHistoryReader). Dates are stored
// in UTC as sortable text ("yyyy-MM-dd HH:mm:ss.zzzZ"; rows of earlier versions, in local time
// without the "Z", are read as local time, and turned to UTC when the writer opens the file);
// they are handed in and out as local QDateTime. The kind is stored as its name.
//
// Beside it, table `LastUploads` keeps each channel's last real upload: one row per channel,
// replaced by the next real upload in the transaction that appends that upload's history row, and
// purged with the rows of its run. Its grid is the channel layer's document
// (channels/SentAvailability.h), kept here as written; a simulation never replaces it.
struct StoredUpload {
    QString channel;
    QDateTime runStart; // the start of the run that sent it
    QByteArray grid;
};

// The inbox of GetBooking answers could not keep them (Inbox/ unwritable, a link, a full disk):
// since when, and the latest reason (French).
struct InboxProblem {
    QDateTime since;
    QString text;
};

class RunHistory {
public:
    RunHistory();
    ~RunHistory();
    RunHistory(const RunHistory &) = delete;
    RunHistory &operator=(const RunHistory &) = delete;

    // Opens the file (creating the table when absent). Raises Error with the database's message.
    void open(const QString &logFile);
    void close();
    bool isOpen() const;

    // Appends one row, durable at once. With a `grid`, a row that uploaded for real (no
    // simulation) also replaces its channel's last upload, in the same transaction; the grid of
    // any other row is not kept. Raises Error with the database's message.
    void append(const RunRecord &record, const QByteArray &grid = {});
    // Deletes the rows whose run started before now minus `purgeDelayDays` days, and the last
    // uploads of such runs; returns how many history rows. Raises Error with the database's
    // message.
    int purge(int purgeDelayDays);
    // The start of the last run that uploaded the availabilities for real (no simulation)
    // without an error, over every channel; none when the history holds none.
    std::optional<QDateTime> lastRealUploadStart() const;
    // The inbox's health as the downloads last found it: `problem` (French) while it cannot keep
    // the answers, kept with the moment it began; empty once it can. Raises Error with the
    // database's message.
    void setInboxProblem(const QString &problem);

private:
    void appendRow(const RunRecord &record);

    LogConnection m_connection;
};

// A read-only view of the history, on the thread that creates it.
class RunHistoryReader {
public:
    static constexpr int LastOfRows = 2000;
    // Opens the file read-only. Raises Error with the database's message when the file cannot
    // be read; a missing file, or a file without the table, reads as an empty history.
    explicit RunHistoryReader(const QString &logFile);
    ~RunHistoryReader();
    RunHistoryReader(const RunHistoryReader &) = delete;
    RunHistoryReader &operator=(const RunHistoryReader &) = delete;

    // The rows of the last `count` runs, newest run first, channels in the table's order.
    // Raises Error with the database's message.
    QList<RunRecord> lastRuns(int count) const;
    // The rows whose run started at or after `since`, newest first. Raises Error.
    QList<RunRecord> since(const QDateTime &since) const;
    // Which rows a reading looks among, before its filter: a kind that may be rare (an upload
    // after a quiet weekend of runs with nothing new to send) is read through an index of its own.
    enum class RowKind { Any, Uploads, Downloads, Errors };
    // The last row of `channel` matching `filter`, scanning newest first among its latest
    // LastOfRows rows of `kind` (none beyond: a reading costs the same whatever the history's
    // length; at a run a minute, that is more than a day, well past the freshness limits). The
    // rows of a kind other than Any are those that are no simulation and uploaded (Uploads) or
    // downloaded (Downloads), or those with an error text (Errors). Raises Error.
    std::optional<RunRecord> lastOf(const QString &channel, bool (*filter)(const RunRecord &),
                                    RowKind kind = RowKind::Any) const;
    // The first row of `channel` matching `filter` whose run started after `after` (an invalid
    // `after`: from the oldest row), scanning oldest first, LastOfRows rows at most. Raises Error.
    std::optional<RunRecord> firstOf(const QString &channel, const QDateTime &after,
                                     bool (*filter)(const RunRecord &)) const;
    // The rows of the newest run (of the newest run that is no simulation, unless
    // `includeSimulations`), channels in the table's order. Raises Error.
    QList<RunRecord> lastRun(bool includeSimulations) const;
    // Each channel's last real upload, by channel; none in a file of an earlier version. Raises
    // Error.
    QList<StoredUpload> lastUploads() const;
    // The inbox's problem, while it has one (RunHistory::setInboxProblem); none in a file of an
    // earlier version. Raises Error.
    std::optional<InboxProblem> inboxProblem() const;
    // False when the file or its table is missing: no run was ever recorded there.
    bool exists() const;
    // Leaves out of every reading above the rows whose run started after `moment`: a clock that
    // was set ahead would have them pass for the newest for as long.
    // A setting of the readings, not a change of the file: callable on a const reader.
    void ignoreAfter(const QDateTime &moment) const;
    // How many rows are so left out. Raises Error.
    int ignoredCount() const;

private:
    QString until() const;

    LogConnection m_connection;
    mutable QString m_until; // the stored date after which rows are left out; empty: none
    bool m_exists = false;
    QString m_addedColumns;        // the added columns as read: files of earlier versions lack some,
    bool m_hasLastUploads = false; // and table `LastUploads`
};

} // namespace velmora
