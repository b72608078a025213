/*
 * Turns a SentAvailability into a compact JSON grid and reads such a grid back. The grid keeps the
 * moment, the room-type index, the sent count, the availability rows and the held-back cells, each
 * row and cell as an array. The channel is not stored: the reader receives it from its caller. The
 * reader rejects the whole grid on any structural error in the document, the moment, a row or a
 * cell, and returns nothing.
 */
#include "channels/SentAvailability.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

namespace {

// Rows as arrays, not objects: a month of four types is a few kilobytes, written at each upload.
// The moment in UTC, so that it reads the same across a change of the clocks.
const QString GridDateForm = QStringLiteral("yyyy-MM-dd");

// Each booking becomes [reference, distributor, rooms].
QJsonArray gridBookingsOf(const HeldBackCell &cell) {
    QJsonArray bookings;
    for (const HeldBackBooking &booking : cell.bookings)
        bookings.append(QJsonArray{booking.reference, booking.distributor, booking.rooms});
    return bookings;
}

} // namespace

QByteArray gridDocument(const SentAvailability &sent) {
    QJsonArray rows;
    for (const AvailabilityRow &row : sent.rows)
        rows.append(QJsonArray{row.date.toString(GridDateForm), row.type, row.count});
    QJsonArray heldBack;
    for (const HeldBackCell &cell : sent.heldBack) {
        QJsonArray held{cell.type, cell.date.toString(GridDateForm), gridBookingsOf(cell)};
        // The bookings beyond those named, only when there are: earlier grids have three fields.
        if (cell.otherBookings > 0)
            held << cell.otherBookings << cell.otherRooms;
        heldBack.append(held);
    }
    const QJsonObject document{
        {QStringLiteral("at"), sent.at.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("roomTypeIndex"), sent.roomTypeIndex},
        {QStringLiteral("sentCount"), sent.sentCount},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("heldBack"), heldBack},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

std::optional<SentAvailability> sentAvailabilityFromGrid(const QString &channel, const QByteArray &grid) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(grid, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    SentAvailability sent;
    sent.channel = channel;
    // Stored in UTC and brought back to local time; a missing or unreadable moment rejects the
    // grid below.
    sent.at =
        QDateTime::fromString(object.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs).toLocalTime();
    sent.roomTypeIndex = object.value(QStringLiteral("roomTypeIndex")).toInt();
    sent.sentCount = object.value(QStringLiteral("sentCount")).toInt();
    if (!sent.at.isValid())
        return std::nullopt;
    for (const auto &value : object.value(QStringLiteral("rows")).toArray()) {
        const QJsonArray row = value.toArray();
        const QDate date = QDate::fromString(row.at(0).toString(), GridDateForm);
        // One row without exactly three fields, or with an unreadable date, rejects the whole
        // grid.
        if (row.size() != 3 || !date.isValid())
            return std::nullopt;
        sent.rows.append({date, row.at(1).toString(), row.at(2).toInt()});
    }
    for (const auto &value : object.value(QStringLiteral("heldBack")).toArray()) {
        const QJsonArray cell = value.toArray();
        const QDate date = QDate::fromString(cell.at(1).toString(), GridDateForm);
        // Three fields are accepted as well as five; with three, the other-bookings counts keep
        // their default values.
        if ((cell.size() != 3 && cell.size() != 5) || !date.isValid())
            return std::nullopt;
        HeldBackCell held{cell.at(0).toString(), date, {}};
        if (cell.size() == 5) {
            held.otherBookings = cell.at(3).toInt();
            held.otherRooms = cell.at(4).toInt();
        }
        // Booking fields are not checked; a missing one reads as an empty text or 0.
        for (const auto &bookingValue : cell.at(2).toArray()) {
            const QJsonArray booking = bookingValue.toArray();
            held.bookings.append({booking.at(0).toString(), booking.at(1).toString(), booking.at(2).toInt()});
        }
        sent.heldBack.append(held);
    }
    return sent;
}

} // namespace velmora
