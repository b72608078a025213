#pragma once

#include <QList>

class QSqlQuery;

namespace velmora {

class TdtmDatabase;

// Hands out identifiers of the number space shared by the hotel database's tables, reserving
// them in packets on the identifier connection and serving the rest of a packet from memory.
class IdGenerator {
public:
    explicit IdGenerator(TdtmDatabase &database)
        : m_database(database) {}

    int NewId();
    const QList<int> &IdCache() const { return m_cache; }
    void clearCache() { m_cache.clear(); }

private:
    QList<int> reserve(int packetSize);
    // SQLite: raises unless t_Sequence.IdSequence is AUTOINCREMENT (checked once).
    void requireAutoincrement(QSqlQuery &query);

    TdtmDatabase &m_database;
    QList<int> m_cache;
    bool m_autoincrementChecked = false;
};

} // namespace velmora
