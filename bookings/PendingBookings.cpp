#include "bookings/PendingBookings.h"

#include "bookings/GetBookingResponse.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Iso8601.h"
#include "common/XmlDocument.h"
#include "database/TdtmDatabase.h"

#include <QSqlQuery>

namespace velmora {

namespace {

// A night as the store reads stay dates: ISO-8601, time of day ignored.
QDate readNight(const QString &text) {
    const QDate night = ISO8601ToDateTime(text).date();
    if (!night.isValid())
        throw ConversionError(QStringLiteral("'%1' n'est pas une date valide.").arg(text));
    return night;
}

// The channel may leave `quantity` out or send anything there: a booking holds at least a room.
int roomQuantity(const getbooking::Stay &stay) {
    try {
        const int quantity = stay.quantity();
        return quantity > 0 ? quantity : 1;
    } catch (const ConversionError &) {
        return 1;
    }
}

QList<QDate> stayNights(const getbooking::Stay &stay) {
    QList<QDate> nights;
    if (!stay.date().isEmpty())
        nights << readNight(stay.date());
    if (stay.from().isEmpty() && stay.to().isEmpty())
        return nights;
    const QDate from = readNight(stay.from().isEmpty() ? stay.to() : stay.from());
    const QDate to = readNight(stay.to().isEmpty() ? stay.from() : stay.to());
    if (to < from)
        throw Error(QStringLiteral("la période du %1 au %2 finit avant de commencer.")
                        .arg(toFrenchText(from), toFrenchText(to)));
    if (from.daysTo(to) >= MaxPendingStayNights)
        throw Error(QStringLiteral("la période du %1 au %2 dépasse %3 nuits.")
                        .arg(toFrenchText(from), toFrenchText(to))
                        .arg(MaxPendingStayNights));
    for (QDate night = from; night <= to; night = night.addDays(1))
        if (!nights.contains(night))
            nights << night;
    return nights;
}

} // namespace

QString PendingBookings::pendingSql() {
    // Any non-zero flag is set, whatever engine or program wrote it.
    return QStringLiteral(
        "select IdSejourInternet, txtReferenceSejourInternet, txtDistributeurSejourInternet, "
        "intTypeChambreSejourInternet, memXMLSejourInternet from t_SejourInternet "
        "where bolActifSejourInternet <> 0 and txtActionSejourInternet = :txtActionSejourInternet "
        "order by IdSejourInternet");
}

QList<PendingNight> readPendingNights(const QByteArray &bookingXml) {
    const pugi::xml_document document = parseXml(bookingXml);
    const getbooking::Booking booking(requireRoot(document, "booking"));
    QList<PendingNight> nights;
    for (const getbooking::Room &room : booking.rooms())
        for (const getbooking::Stay &stay : room.stays()) {
            const int quantity = roomQuantity(stay);
            for (const QDate &night : stayNights(stay))
                nights.append({night, room.id(), quantity});
        }
    return nights;
}

PendingBookingList PendingBookings::readPendingBookings() {
    QSqlQuery query = m_database.OpenQuery(
        pendingSql(), {{QStringLiteral("txtActionSejourInternet"), QStringLiteral("Create")}});
    PendingBookingList list;
    while (query.next()) {
        PendingBooking booking;
        booking.id = query.value(0).toInt();
        booking.reference = query.value(1).toString();
        booking.distributor = query.value(2).toString();
        booking.column = query.value(3).toInt();
        try {
            booking.nights = readPendingNights(query.value(4).toString().toUtf8());
        } catch (const Error &e) {
            list.problems << QStringLiteral("réservation internet %1 (%2, n° %3) ignorée : %4")
                                 .arg(booking.reference, booking.distributor)
                                 .arg(booking.id)
                                 .arg(e.message());
            continue;
        }
        list.bookings << booking;
    }
    // A select left open holds a read lock that would block the other connection's writes.
    query.finish();
    return list;
}

} // namespace velmora
