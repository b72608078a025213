#pragma once

#include "common/Error.h"

#include <QString>
#include <QVariantList>
#include <functional>

class QSqlQuery;

namespace velmora {

// The log's file is damaged (SQLite's "file is not a database", "database disk image is
// malformed"): no later statement can succeed on it.
class LogFileCorrupt : public Error {
public:
    using Error::Error;
};

// A connection of its own to the operation log's SQLite file, removed with the object. The log's
// readers (the journal, the history's readers) and the history's writer each hold one, on the
// thread that uses it.
class LogConnection {
public:
    enum class Access { ReadWrite, ReadOnly };
    static constexpr int WriterBusyMs = 1000;
    static constexpr int ReaderBusyMs = 2000;

    // `prefix` names the connection among the process's others ("velmora-logview-", ...).
    explicit LogConnection(const char *prefix);
    ~LogConnection();
    LogConnection(const LogConnection &) = delete;
    LogConnection &operator=(const LogConnection &) = delete;

    // Opens `file`; a read-write opening creates it. Raises Error with the database's message,
    // leaving the connection closed. Every statement waits at most WriterBusyMs (read-write) or
    // ReaderBusyMs (read-only) for a lock another process holds: a locked log must not hold up
    // the sync. Every raising below raises LogFileCorrupt when the file is damaged.
    void open(const QString &file, Access access);
    void close();
    bool isOpen() const { return m_open; }

    // Runs one statement with `values` bound in order, handing each row to `onRow`; returns the
    // rows it changed. Raises Error with the database's text (or the Error `onRow` raised). Every
    // select is finished before it returns: an active one would hold a read lock against the
    // writer's inserts.
    int execute(const QString &sql, const QVariantList &values = {},
                const std::function<void(const QSqlQuery &)> &onRow = {}) const;
    // Runs `work` in one transaction: committed when it returns, rolled back when it raises (the
    // error goes on). Raises Error with the database's message when the transaction cannot begin
    // or commit.
    void transaction(const std::function<void()> &work) const;

private:
    QString m_name;
    bool m_open = false;
};

} // namespace velmora
