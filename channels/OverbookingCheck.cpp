#include "channels/OverbookingCheck.h"

#include "channels/AvailabilityComputation.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/PeerText.h"

#include <QMap>
#include <algorithm>
#include <limits>
#include <utility>

namespace velmora {

namespace {

// The availability statement lists no empty, "0" or Null type: no room id can name those.
bool isListedType(const QString &value) {
    return !value.isEmpty() && value != QStringLiteral("0");
}

int saturatedInt(qint64 value) {
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 saturatedSum(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (!qAddOverflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace

OverbookingCheck::OverbookingCheck(TdtmDatabase &database, LogWriter log)
    : m_database(database)
    , m_log(std::move(log)) {}

QString OverbookingCheck::keyOf(const QString &reference, const QString &distributor) {
    return reference + QChar(0x1F) + distributor;
}

void OverbookingCheck::beginAnswer() {
    endAnswer();
    load();
}

void OverbookingCheck::endAnswer() {
    const int count = std::exchange(m_answerAlerts, 0);
    if (count == 0)
        return;
    if (count > AlertLinesPerAnswer && m_log)
        m_log(m_answerChannel + QStringLiteral(" : %1 autre(s) alerte(s) de surréservation non écrite(s) "
                                               "(toutes dans le journal des surréservations).")
                                    .arg(count - AlertLinesPerAnswer),
              LogKind::Alert);
    if (m_answerObserver)
        m_answerObserver(m_answerChannel, count, m_answerFirstLine);
}

void OverbookingCheck::forgetAnswer() {
    m_loaded = false;
    m_pending.clear();
    m_rooms.clear();
    for (int c = 0; c < 3; ++c) {
        m_knownTypes.at(c).clear();
        m_heldReady.at(c) = false;
        m_held.at(c).clear();
        m_hotel.at(c).clear();
        m_hotelFirst.at(c) = QDate();
        m_hotelLast.at(c) = QDate();
    }
}

void OverbookingCheck::load() {
    forgetAnswer();
    const PendingBookingList list = PendingBookings(m_database).readPendingBookings();
    m_rooms = RoomTypes(m_database).readRoomTypes();
    for (const RoomTypeValues &room : m_rooms)
        for (int c = 1; c <= 3; ++c)
            if (isListedType(room.type(c)))
                m_knownTypes.at(c - 1).insert(room.type(c));
    for (const PendingBooking &booking : list.bookings)
        m_pending[keyOf(booking.reference, booking.distributor)].append(booking);
    m_loaded = true;
}

// The rooms the booking takes on each row of upload column `column`, by the hold-back's rule.
void OverbookingCheck::addCells(const PendingBooking &booking, int column, qint64 sign, Cells &cells) const {
    if (booking.column < 1 || booking.column > 3)
        return;
    for (const PendingNight &night : booking.nights) {
        if (!m_knownTypes.at(booking.column - 1).contains(night.roomId))
            continue;
        QString type = night.roomId;
        if (booking.column != column) {
            std::optional<QString> shared;
            bool ambiguous = false;
            for (const RoomTypeValues &room : m_rooms) {
                if (room.type(booking.column) != night.roomId || !room.isValidOn(night.night))
                    continue;
                if (shared && *shared != room.type(column)) {
                    ambiguous = true;
                    break;
                }
                shared = room.type(column);
            }
            if (!shared || ambiguous)
                continue;
            type = *shared;
        }
        qint64 &cell = cells[{type, night.night}];
        cell = saturatedSum(cell, sign * night.quantity);
    }
}

void OverbookingCheck::requireHeld(int column) {
    if (m_heldReady.at(column - 1))
        return;
    for (const QList<PendingBooking> &versions : std::as_const(m_pending))
        for (const PendingBooking &booking : versions)
            addCells(booking, column, 1, m_held.at(column - 1));
    m_heldReady.at(column - 1) = true;
}

void OverbookingCheck::requireHotel(int column, const QDate &first, const QDate &last) {
    QDate &from = m_hotelFirst.at(column - 1);
    QDate &to = m_hotelLast.at(column - 1);
    if (from.isValid() && from <= first && last <= to)
        return;
    // The window grows by a year at least on the side it grows: bookings of one answer sorted by
    // date would otherwise compute the counts again for each new night.
    const QDate lowest(FirstNightYear, 1, 1);
    const QDate highest(LastNightYear, 12, 31);
    QDate newFrom = first;
    QDate newTo = std::max(last, first.addDays(365));
    if (from.isValid()) {
        newFrom = first < from ? std::min(first, from.addDays(-365)) : from;
        newTo = last > to ? std::max(last, to.addDays(365)) : to;
    }
    newFrom = std::max(newFrom, lowest);
    newTo = std::min(newTo, highest);
    QHash<RowKey, int> &hotel = m_hotel.at(column - 1);
    hotel.clear();
    const QList<AvailabilityRow> rows =
        AvailabilityComputation(m_database)
            .compute(column, newFrom, static_cast<int>(newFrom.daysTo(newTo)) + 1);
    for (const AvailabilityRow &row : rows)
        hotel.insert({row.type, row.date}, row.count);
    from = newFrom;
    to = newTo;
}

void OverbookingCheck::addBooking(const PendingBooking &booking) {
    m_pending[keyOf(booking.reference, booking.distributor)].append(booking);
    for (int c = 1; c <= 3; ++c)
        if (m_heldReady.at(c - 1))
            addCells(booking, c, 1, m_held.at(c - 1));
}

void OverbookingCheck::forget(const QString &reference, const QString &distributor) {
    const QList<PendingBooking> versions = m_pending.take(keyOf(reference, distributor));
    for (const PendingBooking &booking : versions)
        for (int c = 1; c <= 3; ++c)
            if (m_heldReady.at(c - 1))
                addCells(booking, c, -1, m_held.at(c - 1));
}

std::optional<OverbookingAlert> OverbookingCheck::checkBooking(const QString &channel,
                                                               qint64 idSejourInternet) {
    load();
    for (const QList<PendingBooking> &versions : std::as_const(m_pending))
        for (const PendingBooking &booking : versions)
            if (booking.id == idSejourInternet)
                return check(channel, booking);
    return std::nullopt;
}

std::optional<OverbookingAlert> OverbookingCheck::checkStored(const QString &channel,
                                                              const StoredBooking &stored) {
    const bool pending = stored.active && stored.action == QLatin1String("Create");
    if (!m_loaded)
        load(); // this booking's change is made: it is read with the others
    else
        forget(stored.reference, stored.distributor);
    if (!pending)
        return std::nullopt;
    // The booking as it was stored: a later version of the same answer may have superseded its
    // row since.
    PendingBooking booking{stored.id, stored.reference, stored.distributor, stored.roomType, {}};
    try {
        booking.nights = readPendingNights(stored.xml.toUtf8());
    } catch (const Error &) {
        return std::nullopt; // the upload reports it
    }
    forget(stored.reference, stored.distributor);
    addBooking(booking);
    return check(channel, booking);
}

std::optional<OverbookingAlert> OverbookingCheck::check(const QString &channel,
                                                        const PendingBooking &booking) {
    if (booking.nights.isEmpty() || booking.column < 1 || booking.column > 3)
        return std::nullopt;
    const int column = booking.column;

    // What the booking takes per night and type, nights in date order.
    QMap<QDate, QMap<QString, qint64>> wanted;
    for (const PendingNight &night : booking.nights) {
        qint64 &rooms = wanted[night.night][night.roomId];
        rooms = saturatedSum(rooms, night.quantity);
    }
    requireHotel(column, wanted.firstKey(), wanted.lastKey());
    requireHeld(column);
    // The booking's own rooms are not taken by "others".
    Cells own;
    for (const PendingBooking &version : m_pending.value(keyOf(booking.reference, booking.distributor)))
        addCells(version, column, 1, own);
    const QHash<RowKey, int> &hotel = m_hotel.at(column - 1);
    const Cells &held = m_held.at(column - 1);

    for (auto night = wanted.cbegin(); night != wanted.cend(); ++night)
        for (auto type = night.value().cbegin(); type != night.value().cend(); ++type) {
            const RowKey key{type.key(), night.key()};
            const auto row = hotel.constFind(key);
            if (row == hotel.constEnd())
                continue;
            const qint64 others = std::max<qint64>(0, held.value(key) - own.value(key));
            const qint64 free = std::max<qint64>(0, row.value() - others);
            if (free >= type.value())
                continue;
            const int freeRooms = saturatedInt(free);
            const int asked = saturatedInt(type.value());
            const QString line =
                channel +
                QStringLiteral(" : surréservation : réservation %1, type %2, nuit du %3 : %4 chambre(s) "
                               "libre(s) pour %5 demandée(s).")
                    .arg(peerText(booking.reference), peerText(type.key()), toFrenchText(night.key()))
                    .arg(freeRooms)
                    .arg(asked);
            if (m_answerAlerts++ == 0) {
                m_answerChannel = channel;
                m_answerFirstLine = line;
            }
            if (m_answerAlerts <= AlertLinesPerAnswer && m_log)
                m_log(line, LogKind::Alert);
            return OverbookingAlert{currentDateTime(), channel, booking.reference, type.key(), night.key(),
                                    freeRooms,         asked};
        }
    return std::nullopt;
}

} // namespace velmora
