#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace velmora::demo {

// One version of a booking as a channel sends it in its GetBooking answer.
struct DemoStayNight {
    QString date; // one night ("date"), or a period ("from", "to"); ISO-8601 text
    QString from;
    QString to;
    int quantity = 1;
    QString unitPrice;
};

struct DemoGuest {
    QString title;
    QString firstName;
    QString lastName;
};

struct DemoBooking {
    QString channel; // "AVAILPRO", "CHAMONIX-RESA"
    QString id;
    QString action; // "Create", "Modify", "Cancel"
    QString totalAmount;
    QString paidAmount;
    QString dueAmount;
    QString origin;
    QString currency = QStringLiteral("EUR");
    QString date;                 // when the booking was first made
    QString lastModificationDate; // this version
    int paxCount = 2;
    QString title;
    QString firstName;
    QString lastName;
    QString email;
    QString phone;
    QString postalCode;
    QString city;
    QString country;
    QString cardNumber;
    QString cardHolder;
    QString cardExpiry;
    QString cardType;
    QString comment;
    QString roomId; // the channel's room code
    QList<DemoStayNight> nights;
    QList<DemoGuest> guests;
    QString distributorComment;
};

// The bookings each channel holds, in the order its answer lists them: AvailPro sends three
// creations, then a modification of the first and a cancellation of the second; Chamonix-Resa
// two creations, one of them for a guest whose name carries accents.
QList<DemoBooking> generateDemoBookings(const QString &channel, const QDate &today, const QDateTime &now);

// AvailPro's booking of the second step: one room of `roomId` for the night `night`.
DemoBooking frontDeskConflictBooking(const QString &roomId, const QDate &night, const QDateTime &now);

// The GetBooking answer holding these bookings (UTF-8, with its XML declaration).
QByteArray bookingResponseXml(const QString &hotelId, const QList<DemoBooking> &bookings);

} // namespace velmora::demo
