#include "channels/AvailabilitySweep.h"

#include <algorithm>
#include <numeric>

namespace velmora {

AvailabilitySweep::Moment AvailabilitySweep::moment(const QDate &date, int msecsSinceStartOfDay) {
    return date.toJulianDay() * 86400000LL + msecsSinceStartOfDay;
}

void AvailabilitySweep::addDay(Moment day, const QDate &date) {
    m_days.push_back({day, date});
}

void AvailabilitySweep::addType(const QString &type) {
    m_types.push_back({type, {}});
}

void AvailabilitySweep::addRoom(qint64 roomId, Moment validFrom, Moment validTo) {
    m_types.back().rooms.push_back({roomId, {validFrom, validTo}});
    m_holds.try_emplace(roomId);
}

void AvailabilitySweep::addReservation(qint64 roomId, Moment from, Moment to) {
    const auto holds = m_holds.find(roomId);
    if (holds != m_holds.end() && from < to)
        holds->second.periods.push_back({from, to});
}

const std::vector<AvailabilitySweep::Period> &AvailabilitySweep::heldPeriods(Holds &holds) {
    if (holds.merged)
        return holds.periods;
    // Two reservations of one room on the same day hold it once.
    std::vector<Period> &periods = holds.periods;
    std::sort(periods.begin(), periods.end(),
              [](const Period &a, const Period &b) { return a.from < b.from; });
    std::size_t last = 0;
    for (std::size_t i = 1; i < periods.size(); ++i) {
        if (periods[i].from <= periods[last].to)
            periods[last].to = std::max(periods[last].to, periods[i].to);
        else
            periods[++last] = periods[i];
    }
    if (!periods.empty())
        periods.resize(last + 1);
    holds.merged = true;
    return periods;
}

QList<AvailabilityRow> AvailabilitySweep::rows() {
    // Days visited in time order, rows written in the order given.
    std::vector<std::size_t> byTime(m_days.size());
    std::iota(byTime.begin(), byTime.end(), 0);
    std::stable_sort(byTime.begin(), byTime.end(),
                     [this](std::size_t a, std::size_t b) { return m_days[a].moment < m_days[b].moment; });

    // A room counts from the start of its validity to its end, less the periods it is held within
    // them; the free rooms of a day are the sum of the changes up to that day.
    struct Change {
        Moment at;
        int delta;
    };
    std::vector<Change> changes;
    std::vector<int> counts(m_days.size());
    QList<AvailabilityRow> rows;
    rows.reserve(static_cast<qsizetype>(m_types.size()) * static_cast<qsizetype>(m_days.size()));
    for (const Type &type : m_types) {
        changes.clear();
        for (const Room &room : type.rooms) {
            if (room.valid.from >= room.valid.to)
                continue;
            changes.push_back({room.valid.from, 1});
            changes.push_back({room.valid.to, -1});
            for (const Period &held : heldPeriods(m_holds[room.id])) {
                const Moment from = std::max(held.from, room.valid.from);
                const Moment to = std::min(held.to, room.valid.to);
                if (from < to) {
                    changes.push_back({from, -1});
                    changes.push_back({to, 1});
                }
            }
        }
        std::sort(changes.begin(), changes.end(),
                  [](const Change &a, const Change &b) { return a.at < b.at; });
        int free = 0;
        std::size_t next = 0;
        for (std::size_t day : byTime) {
            for (; next < changes.size() && changes[next].at <= m_days[day].moment; ++next)
                free += changes[next].delta;
            counts[day] = free;
        }
        for (std::size_t day = 0; day < m_days.size(); ++day)
            rows.append({m_days[day].date, type.name, counts[day]});
    }
    return rows;
}

} // namespace velmora
