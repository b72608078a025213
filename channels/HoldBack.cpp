/*
 * Takes the rooms of pending bookings off an upload's availability rows. The constructor indexes
 * the rows on a grid of type by night offset over the window of their dates. Each booking given to
 * add becomes spans of rooms per upload type, either directly or night by night when its room ids
 * are on another column. Those spans are summed and charged to rows, and problems are collected as
 * lines. apply then subtracts the totals from the counts, never below 0, and reports the listed
 * bookings per row. Call order: construct, add each booking, apply once.
 */
#include "channels/HoldBack.h"

#include "common/DateTime.h"
#include "common/PeerText.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace velmora {

namespace {

// What a night of a booking on another column counts as, besides a type of the rows.
constexpr int Ambiguous = -1; // its rooms share no one type of the upload's column
// Both values are negative, so neither can collide with a type index, which starts at 0.
constexpr int NoRow = -2;     // they share one, but the upload has no row of it

// The upload column's value shared by every room of type `id` on the booking's column valid on
// `night`; nothing when there is no such room or they differ.
std::optional<QString> sharedType(const QList<RoomTypeValues> &rooms, int bookingColumn, const QString &id,
                                  int uploadColumn, const QDate &night) {
    // Example: two matching rooms with upload-column values "D" and "D" give "D"; with "D" and "E"
    // the loop returns nothing at once. Nothing is returned too when no room matches.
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
    // An overflowing sum becomes the largest qint64 instead of wrapping.
    return qAddOverflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

int saturatedInt(qint64 value) {
    // Example: 3000000000 becomes 2147483647.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

HoldBack::HoldBack(QString channel, const QList<AvailabilityRow> &rows, int column,
                   QList<RoomTypeValues> rooms)
    : m_channel(std::move(channel))
    , m_column(column)
    , m_rooms(std::move(rooms)) {
    // Finds the window's first and last dates, and gives each new type the next index in order of
    // first appearance.
    for (const AvailabilityRow &row : rows) {
        if (!m_first.isValid() || row.date < m_first)
            m_first = row.date;
        if (!m_last.isValid() || row.date > m_last)
            m_last = row.date;
        if (!m_typeIndex.contains(row.type))
            m_typeIndex.insert(row.type, int(m_typeIndex.size()));
    }
    // Here m_first is one day after m_last: daysTo gives -1, so m_days is 0 and every offset lies
    // outside the window.
    if (rows.isEmpty()) {
        // An empty window: no night is ever inside it.
        m_first = QDate(FirstNightYear, 1, 2);
        m_last = QDate(FirstNightYear, 1, 1);
    }
    m_days = std::max<qsizetype>(0, m_first.daysTo(m_last) + 1);
    // The grid is type-major with m_days cells per type. A cell holds -1 where no row exists for
    // that type and night. If two rows share a type and date, the later one wins.
    m_rowOf.assign(size_t(m_typeIndex.size() * m_days), -1);
    std::vector<bool> nightHasRow(size_t(m_days), false);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const qsizetype night = offsetOf(rows.at(i).date);
        m_rowOf[size_t(m_typeIndex.value(rows.at(i).type) * m_days + night)] = i;
        nightHasRow[size_t(night)] = true;
    }
    // A prefix count: entry n holds how many nights before n have a row. Example: rows on nights 0
    // and 2 of 3 give 0, 1, 1, 2, so nights a..b hold a row when entry b+1 exceeds entry a.
    m_rowNightsBefore.assign(size_t(m_days + 1), 0);
    for (qsizetype night = 0; night < m_days; ++night)
        m_rowNightsBefore[size_t(night + 1)] =
            m_rowNightsBefore[size_t(night)] + (nightHasRow[size_t(night)] ? 1 : 0);
    // Holds, per night, the m_added value of the last booking that counted it as ambiguous, so one
    // booking counts each night once however many stays cover it.
    m_ambiguousSeen.assign(size_t(m_days), -1);

    // Collects every listed value of columns 1 to 3, so add can tell apart room ids that no room
    // carries.
    for (const RoomTypeValues &room : m_rooms)
        for (int c = 1; c <= 3; ++c)
            if (isListedType(room.type(c)))
                m_knownTypes.at(c - 1).insert(room.type(c));

    const size_t rowCount = size_t(rows.size());
    m_taken.assign(rowCount, 0);
    m_listed.assign(rowCount, {});
    m_others.assign(rowCount, 0);
    m_otherRooms.assign(rowCount, 0);
    // One spare cell per type, so the closing subtraction at `to + 1` stays in range on the
    // window's last night.
    m_spans.assign(size_t(m_typeIndex.size() * (m_days + 1)), 0);
    m_spanFirst.assign(size_t(m_typeIndex.size()), -1);
    m_spanLast.assign(size_t(m_typeIndex.size()), -1);
}

// Whether some night of the stay has a row of the upload, of any type: the problems of a
// booking are told only for the nights the upload holds.
bool HoldBack::holdsRowNight(const PendingStay &stay) const {
    // The stay is clamped to the window. Example: offsets -2 to 3 in a 10-night window become 0 to
    // 3.
    const qsizetype from = std::max<qsizetype>(0, offsetOf(stay.first));
    const qsizetype to = std::min<qsizetype>(m_days - 1, offsetOf(stay.last));
    return from <= to && m_rowNightsBefore[size_t(to + 1)] > m_rowNightsBefore[size_t(from)];
}

const std::vector<int> &HoldBack::sharedTypes(int bookingColumn, const QString &id) {
    const QPair<int, QString> key(bookingColumn, id);
    auto found = m_shared.find(key);
    if (found != m_shared.end())
        return found.value();
    // Cached per column and id, so the whole window is mapped once and reused by later stays and
    // bookings.
    std::vector<int> types(size_t(m_days), NoRow);
    for (qsizetype night = 0; night < m_days; ++night) {
        const std::optional<QString> shared =
            sharedType(m_rooms, bookingColumn, id, m_column, m_first.addDays(night));
        // A night with no single shared type is Ambiguous; a shared type with no upload row is
        // NoRow; otherwise it holds the row type's index.
        types[size_t(night)] = !shared ? Ambiguous : m_typeIndex.value(*shared, NoRow);
    }
    return m_shared.insert(key, types).value();
}

// The booking's rooms on nights `from` through `to` of upload type `type`, summed per row
// before any row is touched: one entry per row and booking, and a stay costs two additions.
void HoldBack::addSpan(int type, qsizetype from, qsizetype to, qint64 rooms) {
    // A difference array: a running sum gives the rooms of each night. Example: 2 rooms on nights
    // 1 to 3 add 2 at 1 and -2 at 4, and the running sums over nights 0 to 4 read 0, 2, 2, 2, 0.
    qint64 *spans = m_spans.data() + type * (m_days + 1);
    spans[from] += rooms;
    spans[to + 1] -= rooms;
    // A first index of -1 marks a type this booking has not touched yet. The first touch records
    // the type for takeSpans.
    if (m_spanFirst[size_t(type)] < 0) {
        m_spanTypes.push_back(type);
        m_spanFirst[size_t(type)] = from;
        m_spanLast[size_t(type)] = to;
        return;
    }
    m_spanFirst[size_t(type)] = std::min(m_spanFirst[size_t(type)], from);
    m_spanLast[size_t(type)] = std::max(m_spanLast[size_t(type)], to);
}

// Takes the rooms summed by addSpan from their rows, and clears the sums for the next booking.
bool HoldBack::takeSpans(const PendingBookingInWindow &booking) {
    bool counted = false;
    for (const int type : m_spanTypes) {
        qint64 *spans = m_spans.data() + type * (m_days + 1);
        const qsizetype *rowOf = m_rowOf.data() + type * m_days;
        qint64 rooms = 0;
        const qsizetype last = m_spanLast[size_t(type)];
        // Walks only the touched range and zeroes each cell as it goes. The cell after `last`
        // holds the closing subtraction and is zeroed below.
        for (qsizetype night = m_spanFirst[size_t(type)]; night <= last; ++night) {
            rooms += spans[night];
            spans[night] = 0;
            // Only positive totals on nights that have a row are taken, so overlapping stays of
            // one booking make one entry per row.
            if (rooms > 0 && rowOf[night] >= 0) {
                take(rowOf[night], booking, rooms);
                counted = true;
            }
        }
        spans[last + 1] = 0;
        m_spanFirst[size_t(type)] = -1;
    }
    m_spanTypes.clear();
    return counted;
}

void HoldBack::take(qsizetype row, const PendingBookingInWindow &booking, qint64 rooms) {
    const size_t r = size_t(row);
    m_taken[r] = saturatedSum(m_taken[r], rooms);
    // The first HeldBackListedBookings bookings of a row are listed by name; later ones are only
    // counted, together with their rooms.
    if (m_listed[r].size() < HeldBackListedBookings) {
        m_listed[r].append({booking.reference, booking.distributor, saturatedInt(rooms)});
        return;
    }
    ++m_others[r];
    m_otherRooms[r] = saturatedSum(m_otherRooms[r], rooms);
}

void HoldBack::add(const PendingBookingInWindow &booking) {
    const QString prefix =
        m_channel + QStringLiteral(" : réservation internet en attente %1 (%2) non déduite")
                        .arg(peerText(booking.reference), peerText(booking.distributor));
    // A column outside 1 to 3 cannot be mapped. The booking still advances m_added, but nothing is
    // taken for it.
    if (booking.column < 1 || booking.column > 3) {
        // Nothing to report for a booking whose nights all lie outside the upload.
        if (std::any_of(booking.stays.cbegin(), booking.stays.cend(),
                        [this](const PendingStay &stay) { return holdsRowNight(stay); }))
            m_problems << prefix + QStringLiteral(" : colonne de type %1 inconnue.").arg(booking.column);
        ++m_added;
        return;
    }
    QStringList unknownIds;
    QDate firstAmbiguousNight;
    QString ambiguousId;
    int ambiguousNights = 0;
    for (const PendingStay &stay : booking.stays) {
        if (!holdsRowNight(stay))
            continue;
        // Ids unknown on the booking's column are skipped. Up to 10 distinct ones are kept for a
        // single problem line.
        if (!m_knownTypes.at(booking.column - 1).contains(stay.roomId)) {
            if (!unknownIds.contains(peerText(stay.roomId)) && unknownIds.size() < 10)
                unknownIds << peerText(stay.roomId);
            continue;
        }
        const qsizetype from = std::max<qsizetype>(0, offsetOf(stay.first));
        const qsizetype to = std::min<qsizetype>(m_days - 1, offsetOf(stay.last));
        // On the upload's own column, the room id is itself an upload type; a type with no row is
        // skipped without a problem.
        if (booking.column == m_column) {
            const int type = m_typeIndex.value(stay.roomId, NoRow);
            if (type == NoRow)
                continue;
            addSpan(type, from, to, stay.quantity);
            continue;
        }
        const std::vector<int> &types = sharedTypes(booking.column, stay.roomId);
        for (qsizetype night = from; night <= to; ++night) {
            const int type = types[size_t(night)];
            if (type == Ambiguous) {
                // Ambiguous nights that hold no row of the upload are not reported.
                if (m_rowNightsBefore[size_t(night + 1)] == m_rowNightsBefore[size_t(night)])
                    continue; // a night the upload does not hold
                const QDate date = m_first.addDays(night);
                // Keeps the earliest ambiguous night and its id for the message.
                if (ambiguousNights == 0 || date < firstAmbiguousNight) {
                    firstAmbiguousNight = date;
                    ambiguousId = stay.roomId;
                }
                if (m_ambiguousSeen[size_t(night)] != m_added) {
                    m_ambiguousSeen[size_t(night)] = m_added;
                    ++ambiguousNights;
                }
                continue;
            }
            if (type == NoRow)
                continue;
            addSpan(type, night, night, stay.quantity);
        }
    }
    const bool counted = takeSpans(booking);
    if (!unknownIds.isEmpty())
        m_problems << prefix + QStringLiteral(" : type(s) de chambre inconnu(s) en colonne %1 : '%2'.")
                                   .arg(booking.column)
                                   .arg(unknownIds.join(QStringLiteral("', '")));
    if (ambiguousNights > 0)
        m_problems << prefix +
                          QStringLiteral(" sur %1 nuit(s) à partir de la nuit du %2 : les chambres de type "
                                         "'%3' (colonne %4) n'y ont pas un seul et même type en colonne %5.")
                              .arg(ambiguousNights)
                              .arg(toFrenchText(firstAmbiguousNight), peerText(ambiguousId))
                              .arg(booking.column)
                              .arg(m_column);
    // m_heldBack counts bookings that took at least one room, not rooms.
    if (counted)
        ++m_heldBack;
    ++m_added;
}

HoldBackResult HoldBack::apply(QList<AvailabilityRow> &rows) {
    HoldBackResult result;
    result.heldBack = m_heldBack;
    result.problems = m_problems;
    // The smaller size guards against `rows` being a different length from the list given to the
    // constructor.
    const qsizetype count = std::min<qsizetype>(rows.size(), qsizetype(m_taken.size()));
    for (qsizetype i = 0; i < count; ++i) {
        const size_t r = size_t(i);
        if (!m_listed[r].isEmpty())
            result.cells.append(
                {rows.at(i).type, rows.at(i).date, m_listed[r], m_others[r], saturatedInt(m_otherRooms[r])});
        // Example: a count of 3 with 5 rooms taken becomes 0.
        rows[i].count = int(std::max<qint64>(0, rows.at(i).count - m_taken[r]));
    }
    return result;
}

HoldBackResult holdBackPendingBookings(const QString &channel, QList<AvailabilityRow> &rows, int column,
                                       const QList<PendingBooking> &bookings,
                                       const QList<RoomTypeValues> &rooms) {
    HoldBack holdBack(channel, rows, column, rooms);
    for (const PendingBooking &booking : bookings) {
        // Nights outside the window are dropped, and each remaining night becomes a one-night
        // stay.
        PendingBookingInWindow inWindow{
            booking.id, booking.reference, booking.distributor, booking.column, {}};
        for (const PendingNight &night : booking.nights)
            if (holdBack.firstNight() <= night.night && night.night <= holdBack.lastNight())
                inWindow.stays.append({night.night, night.night, night.roomId, night.quantity});
        holdBack.add(inWindow);
    }
    return holdBack.apply(rows);
}

void keepRoomsBack(QList<AvailabilityRow> &rows, int rooms) {
    // Zero or a negative value leaves the rows unchanged.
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
