#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// One free-room count: rooms of type `type` still free on `date`.
struct AvailabilityRow {
    QDate date;
    QString type;
    int count = 0;

    bool operator==(const AvailabilityRow &) const = default;
};

// What a channel last received, indexed on (type, date), so that an optimised upload the same
// day can send only the counts that changed. Closed until the first real upload: a closed
// snapshot never lets a row be skipped.
class AvailabilitySnapshot {
public:
    bool isOpen() const { return m_open; }
    // Replaces the content with every row of an upload (sent or not) and opens the snapshot.
    void reset(const QList<AvailabilityRow> &rows);
    // The count last uploaded for that type and date, if the last upload held one.
    std::optional<int> find(const QString &type, const QDate &date) const;

private:
    struct Key {
        QString type;
        QDate date;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed) noexcept { return qHashMulti(seed, key.type, key.date); }

    bool m_open = false;
    QHash<Key, int> m_counts;
};

} // namespace velmora
