#include "channels/HoldBack.h"

#include "common/DateTime.h"
#include "common/PeerText.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace velmora {

namespace {

struct RowKey {
    QString type;
    QDate date;
    bool operator==(const RowKey &) const = default;
};
size_t qHash(const RowKey &key, size_t seed) noexcept {
    return qHashMulti(seed, key.type, key.date);
}

QString nightText(const QDate &night) {
    return toFrenchText(night);
}

// The upload column's value shared by every room of type `id` on the booking's column valid on
// `night`; nothing when there is no such room or they differ.
std::optional<QString> sharedType(const QList<RoomTypeValues> &rooms, int bookingColumn, const QString &id,
                                  int uploadColumn, const QDate &night) {
    std::optional<QString> shared;
    for (const RoomTypeValues &room : rooms) {
        if (room.type(bookingColumn) != id || !room.isValidOn(night))
            continue;
        if (shared && *shared != room.type(uploadColumn))
            return std::nullopt;
        shared = room.type(uploadColumn);
    }
    return shared;
}

// The availability statement lists no empty, "0" or Null type: no room id can name those.
bool isListedType(const QString &value) {
    return !value.isEmpty() && value != QStringLiteral("0");
}

// Sums of rooms never wrap: a peer may send any quantity.
qint64 saturatedSum(qint64 a, qint64 b) {
    qint64 sum = 0;
    return qAddOverflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

int saturatedInt(qint64 value) {
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A booking that holds several rooms of one row (two rooms, or one night listed twice) is one
// entry of the row: `entryOf` finds the entry of the booking (by its place in `bookings`).
void addRooms(QList<HeldBackBooking> &cell, QHash<qsizetype, qsizetype> &entryOf, qsizetype bookingIndex,
              const PendingBooking &booking, int rooms) {
    const auto found = entryOf.constFind(bookingIndex);
    if (found != entryOf.constEnd()) {
        HeldBackBooking &entry = cell[found.value()];
        entry.rooms = saturatedInt(qint64(entry.rooms) + rooms);
        return;
    }
    entryOf.insert(bookingIndex, cell.size());
    cell.append({booking.reference, booking.distributor, rooms});
}

} // namespace

HoldBackResult holdBackPendingBookings(const QString &channel, QList<AvailabilityRow> &rows, int column,
                                       const QList<PendingBooking> &bookings,
                                       const QList<RoomTypeValues> &rooms) {
    HoldBackResult result;
    QHash<RowKey, qsizetype> rowIndex;
    QSet<QDate> dates;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rowIndex.insert({rows.at(i).type, rows.at(i).date}, i);
        dates.insert(rows.at(i).date);
    }
    std::array<QSet<QString>, 3> knownTypes;
    for (const RoomTypeValues &room : rooms)
        for (int c = 1; c <= 3; ++c)
            if (isListedType(room.type(c)))
                knownTypes.at(c - 1).insert(room.type(c));

    // Rooms taken per row, summed first: the floor at 0 applies to the total.
    QList<qint64> taken(rows.size(), 0);
    QList<QList<HeldBackBooking>> takenBy(rows.size());
    QList<QHash<qsizetype, qsizetype>> entries(rows.size());
    for (qsizetype index = 0; index < bookings.size(); ++index) {
        const PendingBooking &booking = bookings.at(index);
        const QString prefix =
            channel + QStringLiteral(" : réservation internet en attente %1 (%2) non déduite")
                          .arg(peerText(booking.reference), peerText(booking.distributor));
        if (booking.column < 1 || booking.column > 3) {
            // Nothing to report for a booking whose nights all lie outside the upload.
            for (const PendingNight &night : booking.nights)
                if (dates.contains(night.night)) {
                    result.problems
                        << prefix + QStringLiteral(" : colonne de type %1 inconnue.").arg(booking.column);
                    break;
                }
            continue;
        }
        QStringList unknownIds;
        QDate firstAmbiguousNight;
        QString ambiguousId;
        QSet<QDate> ambiguousNights;
        bool counted = false;
        for (const PendingNight &night : booking.nights) {
            if (!dates.contains(night.night))
                continue;
            if (!knownTypes.at(booking.column - 1).contains(night.roomId)) {
                if (!unknownIds.contains(peerText(night.roomId)) && unknownIds.size() < 10)
                    unknownIds << peerText(night.roomId);
                continue;
            }
            QString type = night.roomId;
            if (booking.column != column) {
                const std::optional<QString> shared =
                    sharedType(rooms, booking.column, night.roomId, column, night.night);
                if (!shared) {
                    if (ambiguousNights.isEmpty() || night.night < firstAmbiguousNight) {
                        firstAmbiguousNight = night.night;
                        ambiguousId = night.roomId;
                    }
                    ambiguousNights.insert(night.night);
                    continue;
                }
                type = *shared;
            }
            const auto found = rowIndex.constFind({type, night.night});
            if (found == rowIndex.constEnd())
                continue;
            taken[found.value()] = saturatedSum(taken.at(found.value()), night.quantity);
            addRooms(takenBy[found.value()], entries[found.value()], index, booking, night.quantity);
            counted = true;
        }
        if (!unknownIds.isEmpty())
            result.problems << prefix +
                                   QStringLiteral(" : type(s) de chambre inconnu(s) en colonne %1 : '%2'.")
                                       .arg(booking.column)
                                       .arg(unknownIds.join(QStringLiteral("', '")));
        if (!ambiguousNights.isEmpty())
            result.problems << prefix +
                                   QStringLiteral(
                                       " sur %1 nuit(s) à partir de la nuit du %2 : les chambres de type "
                                       "'%3' (colonne %4) n'y ont pas un seul et même type en colonne %5.")
                                       .arg(ambiguousNights.size())
                                       .arg(nightText(firstAmbiguousNight), peerText(ambiguousId))
                                       .arg(booking.column)
                                       .arg(column);
        if (counted)
            ++result.heldBack;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!takenBy.at(i).isEmpty())
            result.cells.append({rows.at(i).type, rows.at(i).date, takenBy.at(i)});
        rows[i].count = int(std::max<qint64>(0, rows.at(i).count - taken.at(i)));
    }
    return result;
}

void keepRoomsBack(QList<AvailabilityRow> &rows, int rooms) {
    if (rooms <= 0)
        return;
    for (AvailabilityRow &row : rows)
        row.count = std::max(0, row.count - rooms);
}

QString holdBackLine(const QString &channel, int heldBack) {
    return channel + QStringLiteral(" : %1 réservation(s) internet en attente déduite(s) des disponibilités.")
                         .arg(heldBack);
}

} // namespace velmora
