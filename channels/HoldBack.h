#pragma once

#include "bookings/PendingBookings.h"
#include "channels/AvailabilitySnapshot.h"
#include "channels/RoomTypes.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace velmora {

// The rooms one pending booking takes from one row of an upload.
struct HeldBackBooking {
    QString reference;   // the channel's booking reference
    QString distributor; // "AvailPro" or "Chamonix-Resa"
    int rooms = 0;

    bool operator==(const HeldBackBooking &) const = default;
};

// A row names at most this many bookings; the others are only counted, so that what an upload
// keeps follows its rows, whatever the number of bookings.
inline constexpr int HeldBackListedBookings = 20;

// The pending bookings that took rooms from one row (type and night) of an upload, so that a
// reader of the counts can tell why a count is lower than the hotel's own.
struct HeldBackCell {
    QString type;
    QDate date;
    QList<HeldBackBooking> bookings; // the first HeldBackListedBookings, in the bookings' order
    int otherBookings = 0;           // the bookings beyond those named
    int otherRooms = 0;              // the rooms those took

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
// by the rooms the bookings hold on its type and date, never below 0. Only the nights of the
// upload's window (its first row's date through its last) are looked at, and no row is added. A
// booking's room id is a value of its own column:
// - on the upload's column, it is the type;
// - on another column, the type is the upload column's value shared by every room of `rooms`
//   that has the id in the booking's column and is valid on that night; when those rooms do not
//   share one value, or there are none, that night is not counted;
// - an id that no room has in the booking's column is not counted.
// Problem lines start with `channel` ("AVAILPRO : ..."). The rooms counted are listed per row in
// `cells`, as taken (before the floor at 0).
//
// The bookings are added one at a time and kept only as totals per row: memory follows the
// rows (room types times days), whatever the bookings hold.
class HoldBack {
public:
    HoldBack(QString channel, const QList<AvailabilityRow> &rows, int column, QList<RoomTypeValues> rooms);

    // The upload's window: a booking's nights outside it need not be read.
    QDate firstNight() const { return m_first; }
    QDate lastNight() const { return m_last; }

    // A booking's stays; nights outside the window are ignored.
    void add(const PendingBookingInWindow &booking);
    // Lowers `rows`, the rows given at construction, and says what was held back.
    HoldBackResult apply(QList<AvailabilityRow> &rows);

private:
    void addSpan(int type, qsizetype from, qsizetype to, qint64 rooms);
    bool takeSpans(const PendingBookingInWindow &booking);
    void take(qsizetype row, const PendingBookingInWindow &booking, qint64 rooms);
    bool holdsRowNight(const PendingStay &stay) const;
    qsizetype offsetOf(const QDate &night) const { return m_first.daysTo(night); }
    const std::vector<int> &sharedTypes(int bookingColumn, const QString &id);

    QString m_channel;
    int m_column = 0;
    QList<RoomTypeValues> m_rooms;
    QDate m_first;
    QDate m_last;
    qsizetype m_days = 0;
    QHash<QString, int> m_typeIndex;    // the rows' types, in order met
    std::vector<qsizetype> m_rowOf;     // per type and night of the window: the row, or -1
    std::vector<int> m_rowNightsBefore; // nights of the window before each that have a row
    std::array<QSet<QString>, 3> m_knownTypes;
    QHash<QPair<int, QString>, std::vector<int>> m_shared; // per night: a type index or below 0
    std::vector<qsizetype> m_ambiguousSeen; // per night: the last booking counted ambiguous there

    // Per row.
    std::vector<qint64> m_taken;
    std::vector<QList<HeldBackBooking>> m_listed;
    std::vector<int> m_others;
    std::vector<qint64> m_otherRooms;

    // The booking being added: its rooms per type as differences between consecutive nights,
    // and the nights and types they touch.
    std::vector<qint64> m_spans;
    std::vector<qsizetype> m_spanFirst; // per type, -1 when untouched
    std::vector<qsizetype> m_spanLast;
    std::vector<int> m_spanTypes;

    qsizetype m_added = 0;
    int m_heldBack = 0;
    QStringList m_problems;
};

// The same for bookings already read night by night (each night a stay of one night).
HoldBackResult holdBackPendingBookings(const QString &channel, QList<AvailabilityRow> &rows, int column,
                                       const QList<PendingBooking> &bookings,
                                       const QList<RoomTypeValues> &rooms);

// Lowers each count by `rooms` (a channel's RoomsKeptBack), never below 0; 0 or less changes
// nothing. Applied after the hold-back, so that the rooms kept back are rooms still free.
void keepRoomsBack(QList<AvailabilityRow> &rows, int rooms);

// "<channel> : <n> réservation(s) internet en attente déduite(s) des disponibilités."
QString holdBackLine(const QString &channel, int heldBack);

} // namespace velmora
