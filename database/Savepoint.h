#pragma once

#include <QString>

namespace velmora {

class TdtmDatabase;

// A savepoint in the open transaction of the main connection, undone unless it is released: a
// part of the transaction that fails can be taken back alone (on PostgreSQL a failed statement
// otherwise spoils the whole transaction, and its commit with it).
class Savepoint {
public:
    // Sets the savepoint `name`; raises Error with the database's text.
    Savepoint(TdtmDatabase &database, QString name);
    // Rolls back to the savepoint when it was neither released nor rolled back; a failure only
    // reaches the trace (the error being raised is the one to report).
    ~Savepoint();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

    // Keeps what was done since the savepoint; raises Error.
    void release();
    // Undoes what was done since the savepoint, the transaction staying open; raises Error.
    void rollback();

private:
    void run(const QString &sql);

    TdtmDatabase &m_database;
    QString m_name;
    bool m_open = true;
};

} // namespace velmora
