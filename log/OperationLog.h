#pragma once

#include "log/LogConnection.h"
#include "log/LogKind.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

namespace velmora {

// The operation log: one timestamped line per step of the program's work, with its kind, in a
// SQLite file of the program's own (table `Log`, see LogTable.h). It has one writer, the engine
// thread; the window's journal reads it through its own connection (LogViewModel).
//
// `Date` holds the local date-time as "yyyy-MM-dd HH:mm:ss.zzz" text, which sorts as it reads;
// lines of the same millisecond keep their order through the row id.
class OperationLog : public QObject {
    Q_OBJECT

public:
    // "yyyy-MM-dd HH:mm:ss.zzz": the form of the `Date` column.
    static QString dateText(const QDateTime &value);

    explicit OperationLog(QObject *parent = nullptr);
    ~OperationLog() override;
    OperationLog(const OperationLog &) = delete;
    OperationLog &operator=(const OperationLog &) = delete;

    // The file named by the setting Log_FileName: "\" read as "/", a name ending in ".mdb" (a
    // settings file from Windows) used with ".db" instead, and a name starting with "." appended
    // to the data folder by plain concatenation; any other name is used unchanged, even relative.
    static QString resolveLogFile(const QString &logFileName);

    // Closes, compacts the file in place, opens it (creating the folder, mode 0750, the file,
    // mode 0640, and the table `Log` when absent: a fresh installation starts with an empty log,
    // which the service's group may read; the lines of an earlier
    // version get their kinds, LogTable::prepare), then writes the compaction line: "Compactage
    // des logs effectué avec succès", or the error "Erreur lors du compactage des logs : " + the
    // compaction's message.
    //
    // The log is never in the sync's way. A damaged file is renamed "<file>.corrompu-<date>"
    // (its journal beside it likewise) and a new one started, whose first line says so. A file
    // that cannot be written (locked by another process, read-only, a disk full, not a regular
    // file) leaves the log open on standard error: see WriteLog. Raises Error only for an empty
    // name.
    void open(const QString &logFileName);
    void close();
    bool IsLogOpen() const;

    // Appends one line dated now with its kind, durable at once. Does nothing when the log is
    // closed. A log write never raises, since it is what the error paths themselves call. When
    // the file refuses the line, the line goes to standard error (writeConsoleLines) after one
    // warning "Journal inaccessible (<file>) : <reason>", the data folder gets the marker that
    // Status reads (LogAccess.h), and the file is left alone for RetryMs: each try may wait a
    // lock's busy time, and a run writes dozens of lines. The first line the file takes again
    // removes the marker.
    void WriteLog(const QString &text, LogKind kind = LogKind::Information);
    static constexpr qint64 RetryMs = 60 * 1000;

    // Deletes the lines dated before now minus `purgeDelayDays` days (time of day included) and,
    // when some were deleted, writes "%d ligne(s) de log purgée(s).". A delete that fails is
    // handled as a line the file refuses (WriteLog); does nothing when the log is closed.
    void PurgeLog(int purgeDelayDays);
    // Why the file could not be written the last time it was tried; empty while it is written.
    QString inaccessibleReason() const { return m_inaccessible; }

    // The resolved file of the last open (empty before).
    QString fileName() const;

Q_SIGNALS:
    // After every line given to an open log, on the writer's thread.
    void lineWritten(const QDateTime &when, const QString &text, velmora::LogKind kind);

private:
    void openConnection();
    // Opens the connection, setting a damaged file aside first; returns the line that says so
    // (empty when the file was sound). A file that cannot be written leaves the connection
    // closed and the log inaccessible.
    QString openOrReplace();
    void becomeInaccessible(const QString &message);
    bool fileWritable();

    LogConnection m_connection;
    QString m_fileName;
    bool m_open = false;
    QString m_inaccessible;
    QElapsedTimer m_sinceFailure;
};

} // namespace velmora
