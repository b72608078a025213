#pragma once

#include "bookings/PendingBookings.h"
#include "channels/AvailabilitySnapshot.h"
#include "channels/RoomTypes.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

// The rooms one pending booking takes from one row of an upload.
struct HeldBackBooking {
    QString reference;   // the channel's booking reference
    QString distributor; // "AvailPro" or "Chamonix-Resa"
    int rooms = 0;

    bool operator==(const HeldBackBooking &) const = default;
};

// The pending bookings that took rooms from one row (type and night) of an upload, so that a
// reader of the counts can tell why a count is lower than the hotel's own.
struct HeldBackCell {
    QString type;
    QDate date;
    QList<HeldBackBooking> bookings; // in the bookings' order, one entry per booking

    bool operator==(const HeldBackCell &) const = default;
};

struct HoldBackResult {
    int heldBack = 0;          // bookings that took rooms from at least one row
    QStringList problems;      // log lines: at most one per kind of problem and booking
    QList<HeldBackCell> cells; // the rows some booking took rooms from, in the rows' order
};

// Counts as taken the rooms that pending bookings hold, so that an upload does not offer again
// what a channel has sold and the hotel application has not yet taken in.
//
// `rows` are the counts of one upload on the room-type column `column` (1 to 3); each is lowered
// by the rooms the bookings hold on its type and date, never below 0. Only the dates of `rows`
// are looked at, and no row is added. A booking's room id is a value of its own column:
// - on the upload's column, it is the type;
// - on another column, the type is the upload column's value shared by every room of `rooms`
//   that has the id in the booking's column and is valid on that night; when those rooms do not
//   share one value, or there are none, that night is not counted;
// - an id that no room has in the booking's column is not counted.
// Problem lines start with `channel` ("AVAILPRO : ..."). The rooms counted are listed per row in
// `cells`, as taken (before the floor at 0).
HoldBackResult holdBackPendingBookings(const QString &channel, QList<AvailabilityRow> &rows, int column,
                                       const QList<PendingBooking> &bookings,
                                       const QList<RoomTypeValues> &rooms);

// Lowers each count by `rooms` (a channel's RoomsKeptBack), never below 0; 0 or less changes
// nothing. Applied after the hold-back, so that the rooms kept back are rooms still free.
void keepRoomsBack(QList<AvailabilityRow> &rows, int rooms);

// "<channel> : <n> réservation(s) internet en attente déduite(s) des disponibilités."
QString holdBackLine(const QString &channel, int heldBack);

} // namespace velmora
