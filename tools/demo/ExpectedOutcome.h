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
    int quantity = 0;
};

struct ExpectedStay {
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
};

struct ExpectedOutcome {
    QDate today;
    QString customerId;
    QList<ExpectedChannel> channels;          // in run order
    QList<ExpectedAvailability> availability; // per channel: by type, then by date
    QList<ExpectedStay> stays;                // in the order the run stores them
    // AvailPro's booking counts: what the run reports to the maker's server.
    int created = 0;
    int modified = 0;
    int cancelled = 0;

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

// The rows of t_SejourInternet after the channel's bookings were stored in their order, each
// later version of a booking retiring the active creation of the same reference.
QList<ExpectedStay> storeBookings(const DemoChannel &channel, const QList<DemoBooking> &bookings,
                                  QList<ExpectedStay> rows);

} // namespace velmora::demo
