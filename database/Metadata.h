#pragma once

#include <QMap>
#include <QPair>
#include <QString>

namespace velmora {

class TdtmDatabase;

// The in-memory catalogue of the hotel database: every column of every user table, names
// upper-cased and cut to 32 characters, with the key columns marked.
class Metadata {
public:
    static constexpr int NameLength = 32;

    void load(TdtmDatabase &database);
    // Raises "Champ <%s> non trouvé dans la table <%s>" with the names as given.
    void markPrimaryKey(const QString &table, const QString &column);

    bool contains(const QString &table, const QString &column) const;
    bool isPrimaryKey(const QString &table, const QString &column) const;
    int size() const { return static_cast<int>(m_columns.size()); }

    // The key columns checked at start-up, in order.
    static const QList<QPair<QString, QString>> &primaryKeys();
    // Tests: make the driver's catalogue unavailable so that t_Champ is read.
    void setCatalogueUnavailableForTesting(bool unavailable) { m_catalogueUnavailable = unavailable; }

    static QString catalogueName(const QString &name);

private:
    void add(const QString &table, const QString &column);

    QMap<QPair<QString, QString>, bool> m_columns;
    bool m_catalogueUnavailable = false;
};

} // namespace velmora
