#pragma once

#include <QList>

class QSqlQuery;

namespace velmora {

class TdtmDatabase;

// Hands out identifiers of the number space shared by the hotel database's tables, reserving
// them in packets on the identifier connection and serving the rest of a packet from memory.
// Identifiers are 64-bit: an engine whose key columns are wider than 32 bits (SQLite always)
// goes on past 2147483647.
class IdGenerator {
public:
    explicit IdGenerator(TdtmDatabase &database)
        : m_database(database) {}

    qint64 NewId();
    const QList<qint64> &IdCache() const { return m_cache; }
    void clearCache() { m_cache.clear(); }

private:
    QList<qint64> reserve(int packetSize);
    // SQLite: raises unless t_Sequence.IdSequence is AUTOINCREMENT (checked once).
    void requireAutoincrement(QSqlQuery &query);

    TdtmDatabase &m_database;
    QList<qint64> m_cache;
    bool m_autoincrementChecked = false;
};

} // namespace velmora
