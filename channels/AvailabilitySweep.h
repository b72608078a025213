#pragma once

#include "channels/AvailabilitySnapshot.h"

#include <QDate>
#include <QList>
#include <QString>
#include <unordered_map>
#include <vector>

namespace velmora {

// The free-room counts of a window from the rooms and reservations read once each, in memory:
// its cost grows with rooms x days + reservations, where the availability statement's grows with
// rooms x days x reservations ahead.
//
// Moments are naive local date-times as milliseconds on one scale (see `moment`), compared as the
// database compares them. Every period includes its start and excludes its end. The caller feeds
// what the selects return, already filtered as the statement filters: calendar days of the window
// in ascending order, room types in the order the rows must follow, each type's rooms, and the
// reservations that hold a room (live stay with a partner).
class AvailabilitySweep {
public:
    using Moment = qint64;
    static Moment moment(const QDate &date, int msecsSinceStartOfDay);

    void addDay(Moment day, const QDate &date);
    // Starts the rows of a type; the rooms added next belong to it.
    void addType(const QString &type);
    void addRoom(qint64 roomId, Moment validFrom, Moment validTo);
    // After the rooms: a reservation of a room that no type lists is ignored.
    void addReservation(qint64 roomId, Moment from, Moment to);

    // One row per type and calendar day, by type in the order added, then by day.
    QList<AvailabilityRow> rows();

private:
    struct Period {
        Moment from;
        Moment to;
    };
    struct Room {
        qint64 id;
        Period valid;
    };
    struct Type {
        QString name;
        std::vector<Room> rooms;
    };
    struct Day {
        Moment moment = 0;
        QDate date;
    };

    // The periods a room is held, sorted, overlapping ones joined into one.
    struct Holds {
        std::vector<Period> periods;
        bool merged = false;
    };
    const std::vector<Period> &heldPeriods(Holds &holds);

    std::vector<Day> m_days;
    std::vector<Type> m_types;
    std::unordered_map<qint64, Holds> m_holds;
};

} // namespace velmora
