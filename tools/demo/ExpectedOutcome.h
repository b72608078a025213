#pragma once

#include "tools/demo/DemoBookings.h"
#include "tools/demo/DemoHotel.h"
#include "tools/demo/DemoSettings.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

namespace velmora::demo {

// What one update run of the demo folder must produce, worked out from the generator's lists
// by plain counting, without SQL, so that it can tell whether the program's statement is right.

struct ExpectedChannel {
    QString channel;
    QString login;
    QString storedPassword; // the password's stored form: the clear one never goes to a file
    QString hotelId;
    int roomTypeIndex = 0;
    int dayCount = 0;
};

struct ExpectedAvailability {
    QString channel;
    QString type;
    QDate date;
    int quantity = 0; // what the upload sends: the hotel's count less the pending rooms, never below 0
    int step = 1;     // the demo's run that uploads it
    int hotelCount = 0;
    int pendingRooms = 0; // rooms that bookings downloaded but not yet taken in hold
};

// An upload that held back pending bookings: the line its run logs.
struct ExpectedHeldBack {
    int step = 1;
    QString channel;
    int bookings = 0;
};

// An overbooking alert, as its run logs it.
struct ExpectedAlert {
    int step = 1;
    QString text;
};

// Counts reported to the maker's server by one run: AvailPro's bookings.
struct ExpectedCounters {
    int step = 1;
    int created = 0;
    int modified = 0;
    int cancelled = 0;
};

// A room of the reservation that the front desk takes before the second run.
struct FrontDeskRoom {
    int stayId = 0;
    int partnerId = 0;
    int reservationId = 0;
    int roomId = 0;
    QDate from;
    QDate until;
    int modificationId = 0;
};

// The rooms a stored booking holds on one night: a `room` id and a `stay` of its text.
struct BookedNight {
    QDate night;
    QString roomId; // a value of the room-type column the booking was downloaded with
    int quantity = 1;
};

struct ExpectedStay {
    int step = 1; // the demo's run that stores it
    QString channel;
    QString reference;
    QString action;
    bool active = false;
    QString name;
    QDateTime start;
    QDateTime end;
    double total = 0;
    double paid = 0;
    QString distributor;
    QString partner;
    int roomType = 0;
    QDateTime modified;
    QList<BookedNight> nights; // known while counting; not written to expected.txt
};

struct ExpectedOutcome {
    QDate today;
    QString customerId;
    QList<ExpectedChannel> channels;          // in run order
    QList<ExpectedAvailability> availability; // per channel: by type, then by date
    QList<ExpectedStay> stays;                // in the order the runs store them
    QList<ExpectedHeldBack> heldBack;         // per step, in run order
    QList<ExpectedAlert> alerts;              // per step, in the order they are logged
    QList<ExpectedCounters> counters;         // one per step
    QList<FrontDeskRoom> frontDesk;           // what the second step adds to the hotel

    // Tab-separated lines, one record each, so that a reader can follow them by eye.
    void write(const QString &path) const;
    static ExpectedOutcome read(const QString &path); // raises velmora::Error
};

// Free rooms of each listed type on each day of the channel's window, counted room by room and
// day by day: a room is free on a day when it is valid then (validity start <= day < validity
// end) and no reservation covers the day (start <= day < end) within a stay that is not
// cancelled ("A") and whose partner exists. A type is listed when a room of that type is valid
// at some moment of the window; the empty type, "0" and Null are never listed.
QList<ExpectedAvailability> countAvailability(const DemoHotel &hotel, const DemoChannel &channel,
                                              const QDate &today);

// The rows of t_SejourInternet after one booking was stored: a later version of a booking
// retires the active creation of the same reference.
void storeBooking(const DemoChannel &channel, const DemoBooking &booking, int step,
                  QList<ExpectedStay> &rows);

} // namespace velmora::demo
