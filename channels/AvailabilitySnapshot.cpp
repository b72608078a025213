#include "channels/AvailabilitySnapshot.h"

namespace velmora {

void AvailabilitySnapshot::reset(const QList<AvailabilityRow> &rows) {
    m_counts.clear();
    m_counts.reserve(rows.size());
    for (const AvailabilityRow &row : rows)
        m_counts.insert(Key{row.type, row.date}, row.count);
    m_open = true;
}

std::optional<int> AvailabilitySnapshot::find(const QString &type, const QDate &date) const {
    if (!m_open)
        return std::nullopt;
    const auto it = m_counts.constFind(Key{type, date});
    if (it == m_counts.constEnd())
        return std::nullopt;
    return it.value();
}

} // namespace velmora
