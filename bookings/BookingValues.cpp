#include "bookings/BookingValues.h"

#include "bookings/PendingBookings.h"
#include "common/ChannelSettings.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Iso8601.h"
#include "common/PeerText.h"

#include <QLocale>
#include <cmath>

namespace velmora {

namespace {

QDateTime readStayDate(const QString &text) {
    if (text.isEmpty())
        return {};
    const QDateTime value = ISO8601ToDateTime(text);
    requireNightInRange(value.date());
    return value;
}

// The stay period covers every night of every room: the earliest `date` or `from`, and the day
// after the latest `date` or `to`. A booking without stays keeps the empty period (start at the
// largest date, end at day zero plus one). Raises Error on a night outside the years a booking
// may hold, on a period the pending bookings would not read (StayNights), or on more than
// MaxRoomNights room-nights.
void readStayPeriod(const getbooking::Booking &booking, QDateTime &start, QDateTime &end) {
    start = maxDateTime();
    end = zeroDateTime();
    qint64 roomNights = 0;
    for (const getbooking::Room &room : booking.rooms()) {
        for (const getbooking::Stay &stay : room.stays()) {
            const QDateTime date = readStayDate(stay.date());
            const QDateTime from = readStayDate(stay.from());
            const QDateTime to = readStayDate(stay.to());
            roomNights +=
                qint64(stayRoomQuantity(stay)) * StayNights(date.date(), from.date(), to.date()).count();
            if (roomNights > MaxRoomNights)
                throw Error(tooManyRoomNightsText());
            if (date.isValid() && date < start)
                start = date;
            if (from.isValid() && from < start)
                start = from;
            if (date.isValid() && date > end)
                end = date;
            if (to.isValid() && to > end)
                end = to;
        }
    }
    end = end.addDays(1);
}

// Every text fits its column, whatever the engine would do with a longer one.
void requireColumnSizes(const BookingValues &values) {
    const std::pair<const char *, const QString *> texts[] = {
        {"txtActionSejourInternet", &values.action},
        {"txtNomPartenaireSejourInternet", &values.origin},
        {"txtReferenceSejourInternet", &values.reference},
        {"txtDistributeurSejourInternet", &values.distributor},
        {"txtNomSejourInternet", &values.customerName},
    };
    for (const auto &[column, text] : texts)
        for (const TextColumnSize &size : SejourInternetTextSizes)
            if (qstrcmp(size.column, column) == 0 && text->size() > size.characters)
                throw Error(QStringLiteral("la valeur de %1 dépasse %2 caractères.")
                                .arg(QLatin1String(column))
                                .arg(size.characters));
}

} // namespace

double readAmount(const QString &text) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        throw ConversionError(
            QStringLiteral("'%1' n'est pas une valeur à virgule flottante correcte").arg(peerText(text)));
    return value;
}

QString trimControlCharacters(const QString &text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

BookingValues readBookingValues(const getbooking::Booking &booking, const QString &channel,
                                int roomTypeNumber) {
    BookingValues values;
    values.reference = booking.id();
    values.action = booking.action();
    values.lastModification = ISO8601ToDateTime(booking.lastModificationDate());
    values.origin = booking.origin();
    values.distributor = channelDisplayName(channel);
    const getbooking::Customer customer = booking.customer();
    values.customerName =
        trimControlCharacters(customer.firstName() + QLatin1Char(' ') + customer.lastName());
    try {
        values.xml = QString::fromUtf8(booking.xml(true, GetBookingResponse::MaximumBookingXmlSize));
    } catch (const Error &) {
        throw Error(QStringLiteral("son texte XML dépasse %1 octets.")
                        .arg(GetBookingResponse::MaximumBookingXmlSize));
    }
    readStayPeriod(booking, values.stayStart, values.stayEnd);
    values.totalAmount = readAmount(booking.totalAmount());
    values.paidAmount = readAmount(booking.paidAmount());
    values.roomType = roomTypeNumber;
    requireColumnSizes(values);
    return values;
}

} // namespace velmora
