#include "tools/demo/HeldBackCount.h"

#include <QMap>
#include <QSet>
#include <algorithm>

namespace velmora::demo {

namespace {

bool isPending(const ExpectedStay &stay) {
    return stay.active && stay.action == QLatin1String("Create");
}

bool validOn(const DemoRoom &room, const QDate &day) {
    return room.validFrom <= day && day < room.validUntil;
}

QString valueOf(const DemoRoom &room, int column) {
    return room.types[column - 1].value_or(QString());
}

bool listedValue(const QString &value) {
    return !value.isEmpty() && value != QLatin1String("0");
}

// Rooms that the pending bookings in `stays` hold on `type` and `night` of `column`.
int heldRooms(const DemoHotel &hotel, const QList<const ExpectedStay *> &pending, int column,
              const QString &type, const QDate &night) {
    int held = 0;
    for (const ExpectedStay *stay : pending)
        for (const BookedNight &booked : stay->nights)
            if (booked.night == night &&
                pendingType(hotel, stay->roomType, booked.roomId, column, night) == type)
                held += booked.quantity;
    return held;
}

} // namespace

int hotelFreeRooms(const DemoHotel &hotel, int column, const QString &type, const QDate &day) {
    QSet<int> partners;
    for (const DemoPartner &partner : hotel.partners)
        partners.insert(partner.id);
    QSet<int> holding;
    for (const DemoStay &stay : hotel.stays)
        if (stay.status != QLatin1String("A") && stay.partnerId && partners.contains(*stay.partnerId))
            holding.insert(stay.id);
    int free = 0;
    for (const DemoRoom &room : hotel.rooms) {
        if (room.types[column - 1] != type || !validOn(room, day))
            continue;
        const bool taken =
            std::any_of(hotel.reservations.begin(), hotel.reservations.end(), [&](const DemoReservation &r) {
                return r.roomId == room.id && r.from <= day && day < r.until && holding.contains(r.stayId);
            });
        if (!taken)
            ++free;
    }
    return free;
}

std::optional<QString> pendingType(const DemoHotel &hotel, int bookingColumn, const QString &roomId,
                                   int column, const QDate &night) {
    const bool known = listedValue(roomId) &&
                       std::any_of(hotel.rooms.begin(), hotel.rooms.end(),
                                   [&](const DemoRoom &r) { return valueOf(r, bookingColumn) == roomId; });
    if (!known)
        return std::nullopt;
    if (bookingColumn == column)
        return roomId;
    std::optional<QString> shared;
    for (const DemoRoom &room : hotel.rooms) {
        if (valueOf(room, bookingColumn) != roomId || !validOn(room, night))
            continue;
        if (shared && *shared != valueOf(room, column))
            return std::nullopt;
        shared = valueOf(room, column);
    }
    return shared;
}

UploadCount countUpload(const DemoHotel &hotel, const DemoChannel &channel, const QDate &today,
                        const QList<ExpectedStay> &stays, int step) {
    UploadCount count;
    count.rows = countAvailability(hotel, channel, today);
    for (ExpectedAvailability &row : count.rows) {
        row.step = step;
        row.hotelCount = row.quantity;
    }
    for (const ExpectedStay &stay : stays) {
        if (!isPending(stay))
            continue;
        bool holds = false;
        for (const BookedNight &booked : stay.nights) {
            const std::optional<QString> type =
                pendingType(hotel, stay.roomType, booked.roomId, channel.roomTypeIndex, booked.night);
            if (!type)
                continue;
            for (ExpectedAvailability &row : count.rows) {
                if (row.type == *type && row.date == booked.night) {
                    row.pendingRooms += booked.quantity;
                    holds = true;
                }
            }
        }
        count.bookingsHeldBack += holds;
    }
    for (ExpectedAvailability &row : count.rows)
        row.quantity = std::max(0, row.hotelCount - row.pendingRooms);
    return count;
}

std::optional<QString> overbookingAlert(const DemoHotel &hotel, const DemoChannel &channel,
                                        const QList<ExpectedStay> &stays, qsizetype stored) {
    const ExpectedStay &booking = stays.at(stored);
    if (!isPending(booking) || booking.nights.isEmpty())
        return std::nullopt;
    QList<const ExpectedStay *> others;
    for (const ExpectedStay &stay : stays)
        if (isPending(stay) && stay.reference != booking.reference)
            others.append(&stay);

    QMap<QDate, QMap<QString, int>> wanted;
    for (const BookedNight &booked : booking.nights)
        wanted[booked.night][booked.roomId] += booked.quantity;
    const QDate first = wanted.firstKey();
    const QDate end = wanted.lastKey().addDays(1);
    const int column = booking.roomType;
    for (auto night = wanted.cbegin(); night != wanted.cend(); ++night) {
        for (auto type = night->cbegin(); type != night->cend(); ++type) {
            // A type that no room has at any moment of the booking's nights has no count to judge.
            const bool listed =
                listedValue(type.key()) &&
                std::any_of(hotel.rooms.begin(), hotel.rooms.end(), [&](const DemoRoom &r) {
                    return valueOf(r, column) == type.key() && r.validUntil >= first && r.validFrom < end;
                });
            if (!listed)
                continue;
            const int free = std::max(0, hotelFreeRooms(hotel, column, type.key(), night.key()) -
                                             heldRooms(hotel, others, column, type.key(), night.key()));
            if (free < type.value())
                return QStringLiteral(
                           "%1 : surréservation : réservation %2, type %3, nuit du %4 : %5 chambre(s) "
                           "libre(s) pour %6 demandée(s).")
                    .arg(channel.id, booking.reference, type.key(),
                         night.key().toString(QStringLiteral("dd/MM/yyyy")))
                    .arg(free)
                    .arg(type.value());
        }
    }
    return std::nullopt;
}

} // namespace velmora::demo
