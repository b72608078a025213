#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

namespace velmora::demo {

// One request the simulator wrote to DIR/sim/received.
struct ReceivedRequest {
    int number = 0; // arrival order
    QString name;   // the path with "/" as "_": "availpro_UpdateInventory"
    QByteArray body;
    QString query; // raw, undecoded
};

// An UpdateInventory request as sent: the credentials and, per room type in the order sent,
// the quantity per day.
struct InventoryUpload {
    QString login;
    QString password; // in clear, as the channel receives it: compare it, never print it
    QString hotelId;
    QList<QString> types;
    QMap<QString, QMap<QDate, int>> quantities;
    int availabilityCount = 0;
};

// A GetBooking request: the credentials only.
struct BookingQuery {
    QString login;
    QString password;
    QString hotelId;
};

// Every request of DIR/sim/received in arrival order (an absent folder gives none).
QList<ReceivedRequest> readReceivedRequests(const QString &simulatorFolder);

// Raise velmora::Error when the body is not the document expected.
InventoryUpload parseInventoryUpload(const QByteArray &body);
BookingQuery parseBookingQuery(const QByteArray &body);

// The value of a key in a raw query ("ID=1&OWNER=H%C3%B4tel"), percent-decoded as UTF-8.
QString queryValue(const QString &query, const QString &key);

} // namespace velmora::demo
