#pragma once

#include <QString>
#include <QVariantList>
#include <functional>

class QSqlQuery;

namespace velmora {

// A connection of its own to the operation log's SQLite file, removed with the object. The log's
// readers (the journal, the history's readers) and the history's writer each hold one, on the
// thread that uses it.
class LogConnection {
public:
    enum class Access { ReadWrite, ReadOnly };

    // `prefix` names the connection among the process's others ("velmora-logview-", ...).
    explicit LogConnection(const char *prefix);
    ~LogConnection();
    LogConnection(const LogConnection &) = delete;
    LogConnection &operator=(const LogConnection &) = delete;

    // Opens `file`; a read-write opening creates it. Raises Error with the database's message,
    // leaving the connection closed.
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
