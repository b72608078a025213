#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

namespace velmora {

class TdtmDatabase;
namespace getbooking {
class Stay;
}

// One room of a pending booking on one night. `roomId` is the room's `id` as the channel sent
// it: a value of the room-type column the booking was downloaded with.
struct PendingNight {
    QDate night;
    QString roomId;
    int quantity = 1;

    bool operator==(const PendingNight &) const = default;
};

// A booking downloaded but not yet taken in by the hotel application: an active "Create" row of
// t_SejourInternet. The planning does not hold it yet, so whatever counts free rooms must.
struct PendingBooking {
    qint64 id = 0;       // IdSejourInternet
    QString reference;   // the channel's booking reference
    QString distributor; // "AvailPro" or "Chamonix-Resa"
    int column = 0;      // room-type column number (1 to 3) it was downloaded with
    QList<PendingNight> nights;
};

// The rooms of one stay of a pending booking on the nights `first` through `last` (both
// included): the form in which an upload reads them, a stay of two years being two dates and
// not 731 nights.
struct PendingStay {
    QDate first;
    QDate last;
    QString roomId;
    int quantity = 1;

    bool operator==(const PendingStay &) const = default;
};

// A pending booking as one upload sees it: only its stays' nights inside the upload's window.
struct PendingBookingInWindow {
    qint64 id = 0;
    QString reference;
    QString distributor;
    int column = 0;
    QList<PendingStay> stays; // in the booking's order, none outside the window
};

struct PendingBookingList {
    QList<PendingBooking> bookings;
    // One French line per row left out (its stored text does not read), for the caller's log.
    QStringList problems;
};

// Reads the pending bookings of both channels.
class PendingBookings {
public:
    explicit PendingBookings(TdtmDatabase &database)
        : m_database(database) {}

    // Every active "Create" row, in identifier order. A row whose stored booking does not read
    // is left out and reported in `problems`: one bad row must not stop an upload.
    PendingBookingList readPendingBookings();

    // The same rows, one at a time, each seen with only its nights from `first` through `last`
    // and then forgotten: memory follows one booking, whatever their number. Returns the
    // problems as `readPendingBookings` does.
    using Visitor = std::function<void(const PendingBookingInWindow &booking)>;
    QStringList visitPendingBookings(const QDate &first, const QDate &last, const Visitor &visit);

    static QString pendingSql();

private:
    TdtmDatabase &m_database;
};

// The nights held by a stored booking element (`memXMLSejourInternet`): for each `room` and
// each of its `stay`s, the night `date`, and the nights `from` through `to`, both included (a
// missing bound takes the other's value), `quantity` rooms when that is a positive integer and
// 1 otherwise. Raises Error when the text is not a `booking` element, a date does not read or
// lies outside the years FirstNightYear to LastNightYear, a period ends before it starts or is
// longer than MaxPendingStayNights, or the booking holds more than MaxRoomNights room-nights.
QList<PendingNight> readPendingNights(const QByteArray &bookingXml);

// The same booking checked by the same rules (it raises the same errors), each stay given as
// the ranges of its nights from `first` through `last`: the night `date`, then the period
// clipped to the window. A stay with no night in the window gives nothing; nothing outside the
// window is ever expanded.
QList<PendingStay> readPendingStays(const QByteArray &bookingXml, const QDate &first, const QDate &last);

// Longer than any window an upload covers: beyond it a period is a typing error, and expanding
// it night by night would only cost time. A booking holding a longer period is refused when
// downloaded and left out of the pending bookings.
inline constexpr int MaxPendingStayNights = 731;

// The nights of one stay, the one rule by which the store counts them and the pending bookings
// expand them: the night `date`, and the nights `from` through `to` (a missing bound takes the
// other's value), the night `date` once. An invalid date stands for an absent one.
class StayNights {
public:
    // Raises Error "la période du <from> au <to> finit avant de commencer." or "la période du
    // <from> au <to> dépasse 731 nuits." (dates as dd/MM/yyyy), so that a booking the store
    // accepts is one the pending bookings read.
    StayNights(const QDate &date, const QDate &from, const QDate &to);

    qint64 count() const;
    // `date` first, then the period but that night.
    QList<QDate> nights() const;
    // The same nights from `first` through `last` as ranges of consecutive nights (at most
    // two: `date` when the period does not hold it, then the period), in the same order.
    QList<QPair<QDate, QDate>> rangesWithin(const QDate &first, const QDate &last) const;

private:
    QDate m_date;
    QDate m_first; // the period, both invalid when the stay has none
    QDate m_last;
};

// The rooms a stay holds: `quantity` when that is a positive integer, 1 otherwise (the channel
// may leave it out or send anything there: a booking holds at least a room).
int stayRoomQuantity(const getbooking::Stay &stay);

// A booking holds at most this many room-nights (a room on a night, counted `quantity` times):
// beyond, it is refused when downloaded and left out of the pending bookings.
inline constexpr qint64 MaxRoomNights = 10000;
// "la réservation compte plus de 10000 nuitées."
QString tooManyRoomNightsText();

// The nights a booking may hold. Within them every date has four digits of year, so that the
// database compares them in order whatever form it binds them in.
inline constexpr int FirstNightYear = 1900;
inline constexpr int LastNightYear = 2199;
// Raises Error "la nuit du <dd/MM/yyyy> n'est pas entre les années 1900 et 2199." outside them.
void requireNightInRange(const QDate &night);

} // namespace velmora
