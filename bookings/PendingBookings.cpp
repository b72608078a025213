/*
 * Reads the active "Create" rows of t_SejourInternet and turns each row's stored booking text into
 * the nights, or the date ranges, its rooms occupy. Both readers go through forEachPendingStay,
 * which parses the stored XML again and applies the year, period and room-night limits. It hands
 * each stay to a visitor. StayNights turns a stay's `date`, `from` and `to` into at most one lone
 * night plus at most one inclusive period. A row whose text fails any check is skipped and
 * reported as a problem line, and the other rows still load.
 */
#include "bookings/PendingBookings.h"

#include "bookings/GetBookingResponse.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Iso8601.h"
#include "common/PeerText.h"
#include "common/XmlDocument.h"
#include "database/TdtmDatabase.h"

#include <QSqlQuery>
#include <algorithm>

namespace velmora {

namespace {

// A night as the store reads stay dates: ISO-8601, time of day ignored, within the years a hotel
// can sell (the database compares dates of four-digit years).
QDate readNight(const QString &text) {
    const QDate night = ISO8601ToDate(text);
    if (!night.isValid())
        throw ConversionError(QStringLiteral("'%1' n'est pas une date valide.").arg(peerText(text)));
    requireNightInRange(night);
    return night;
}

QDate readOptionalNight(const QString &text) {
    // An empty text means the bound is absent and gives an invalid date. Only non-empty text is
    // parsed and range-checked.
    return text.isEmpty() ? QDate() : readNight(text);
}

StayNights stayNights(const getbooking::Stay &stay) {
    const QDate date = readOptionalNight(stay.date());
    const QDate from = readOptionalNight(stay.from());
    const QDate to = readOptionalNight(stay.to());
    return StayNights(date, from, to);
}

// The reference and channel name pass through peerText, since both come from stored channel data.
// The error message gives the reason alone.
QString unreadableRowLine(const QString &reference, const QString &distributor, qint64 id, const Error &e) {
    return QStringLiteral("réservation internet %1 (%2, n° %3) ignorée : %4")
        .arg(peerText(reference), peerText(distributor))
        .arg(id)
        .arg(e.message());
}

// Every stay of a stored booking, checked: one rule for whoever reads pending bookings, so that
// a booking refused by one reader is refused by all, with the same text.
template <typename Visit> void forEachPendingStay(const QByteArray &bookingXml, Visit visit) {
    // The row's text is parsed again as it is read, so every row meets the same limits whatever
    // wrote it.
    const pugi::xml_document document = parseXml(bookingXml);
    const getbooking::Booking booking(requireRoot(document, "booking"));
    // The total runs across all rooms and stays of the booking. It is checked after each stay,
    // before `visit` sees that stay, so nothing past the limit is ever visited.
    qint64 roomNights = 0;
    for (const getbooking::Room &room : booking.rooms()) {
        const QString roomId = room.id();
        for (const getbooking::Stay &stay : room.stays()) {
            const int quantity = stayRoomQuantity(stay);
            const StayNights nights = stayNights(stay);
            // The product is taken in 64 bits, so a large quantity times a long period cannot
            // overflow an int before the limit check.
            roomNights += qint64(quantity) * nights.count();
            if (roomNights > MaxRoomNights)
                throw Error(tooManyRoomNightsText());
            visit(roomId, quantity, nights);
        }
    }
}

} // namespace

// A stay with only `from`, or only `to`, becomes a one-night period on that day. With neither,
// only `date` counts and no period check applies.
StayNights::StayNights(const QDate &date, const QDate &from, const QDate &to)
    : m_date(date)
    , m_first(from.isValid() ? from : to)
    , m_last(to.isValid() ? to : from) {
    if (!m_first.isValid())
        return;
    if (m_last < m_first)
        throw Error(QStringLiteral("la période du %1 au %2 finit avant de commencer.")
                        .arg(toFrenchText(m_first), toFrenchText(m_last)));
    // daysTo counts the days between the ends. For a period from D to D + MaxPendingStayNights -
    // 1, daysTo is MaxPendingStayNights - 1 and it passes (MaxPendingStayNights nights); one more
    // day raises.
    if (m_first.daysTo(m_last) >= MaxPendingStayNights)
        throw Error(QStringLiteral("la période du %1 au %2 dépasse %3 nuits.")
                        .arg(toFrenchText(m_first), toFrenchText(m_last))
                        .arg(MaxPendingStayNights));
}

qint64 StayNights::count() const {
    // Both ends of the period count: D to D+2 is three nights. A `date` inside the period is
    // already counted, while one outside it adds one. For example, date D+5 with period D..D+2
    // gives 4.
    const qint64 period = m_first.isValid() ? m_first.daysTo(m_last) + 1 : 0;
    const bool inside = m_first.isValid() && m_first <= m_date && m_date <= m_last;
    return period + (m_date.isValid() && !inside ? 1 : 0);
}

QList<QDate> StayNights::nights() const {
    // The lone date comes first, then the period's nights without it, so no night is listed twice
    // and the length matches count().
    QList<QDate> nights;
    if (m_date.isValid())
        nights << m_date;
    if (m_first.isValid())
        for (QDate night = m_first; night <= m_last; night = night.addDays(1))
            if (night != m_date)
                nights << night;
    return nights;
}

QList<QPair<QDate, QDate>> StayNights::rangesWithin(const QDate &first, const QDate &last) const {
    QList<QPair<QDate, QDate>> ranges;
    // The lone date becomes its own one-day range only when the period does not already hold it
    // and it lies in the window. The period is clipped to first..last: period D..D+9 with window
    // D+3..D+20 gives D+3..D+9, and an empty clip adds nothing.
    const bool dateInPeriod = m_first.isValid() && m_first <= m_date && m_date <= m_last;
    if (m_date.isValid() && !dateInPeriod && first <= m_date && m_date <= last)
        ranges.append({m_date, m_date});
    if (!m_first.isValid())
        return ranges;
    const QDate from = std::max(m_first, first);
    const QDate to = std::min(m_last, last);
    if (from > to)
        return ranges;
    ranges.append({from, to});
    return ranges;
}

// A zero, negative, absent or non-integer quantity counts as one room, so a stay always counts at
// least once.
int stayRoomQuantity(const getbooking::Stay &stay) {
    try {
        const int quantity = stay.quantity();
        return quantity > 0 ? quantity : 1;
    } catch (const ConversionError &) {
        return 1;
    }
}

void requireNightInRange(const QDate &night) {
    if (night.year() < FirstNightYear || night.year() > LastNightYear)
        throw Error(QStringLiteral("la nuit du %1 n'est pas entre les années %2 et %3.")
                        .arg(toFrenchText(night))
                        .arg(FirstNightYear)
                        .arg(LastNightYear));
}

QString tooManyRoomNightsText() {
    return QStringLiteral("la réservation compte plus de %1 nuitées.").arg(MaxRoomNights);
}

// The action is bound as a parameter. Ordering by identifier gives the rows in one fixed order on
// every engine.
QString PendingBookings::pendingSql() {
    // Any non-zero flag is set, whatever engine or program wrote it.
    return QStringLiteral(
        "select IdSejourInternet, txtReferenceSejourInternet, txtDistributeurSejourInternet, "
        "intTypeChambreSejourInternet, memXMLSejourInternet from t_SejourInternet "
        "where bolActifSejourInternet <> 0 and txtActionSejourInternet = :txtActionSejourInternet "
        "order by IdSejourInternet");
}

QList<PendingNight> readPendingNights(const QByteArray &bookingXml) {
    QList<PendingNight> nights;
    forEachPendingStay(bookingXml, [&](const QString &roomId, int quantity, const StayNights &stay) {
        for (const QDate &night : stay.nights())
            nights.append({night, roomId, quantity});
    });
    return nights;
}

QList<PendingStay> readPendingStays(const QByteArray &bookingXml, const QDate &first, const QDate &last) {
    QList<PendingStay> stays;
    forEachPendingStay(bookingXml, [&](const QString &roomId, int quantity, const StayNights &stay) {
        for (const auto &[from, to] : stay.rangesWithin(first, last))
            stays.append({from, to, roomId, quantity});
    });
    return stays;
}

QStringList PendingBookings::visitPendingBookings(const QDate &first, const QDate &last,
                                                  const Visitor &visit) {
    // Each row's stays are clipped to first..last. A row with no night in that window still
    // reaches the visitor, with an empty `stays`.
    QSqlQuery query = m_database.OpenQuery(
        pendingSql(), {{QStringLiteral("txtActionSejourInternet"), QStringLiteral("Create")}});
    QStringList problems;
    // One value is reused for every row, and each field assigned here is overwritten before the
    // next visit. A visitor that keeps it must copy it.
    PendingBookingInWindow booking;
    while (query.next()) {
        booking.id = query.value(0).toLongLong();
        booking.reference = query.value(1).toString();
        booking.distributor = query.value(2).toString();
        booking.column = query.value(3).toInt();
        try {
            booking.stays = readPendingStays(query.value(4).toString().toUtf8(), first, last);
        } catch (const Error &e) {
            problems << unreadableRowLine(booking.reference, booking.distributor, booking.id, e);
            continue;
        }
        visit(booking);
    }
    // Released before returning, for the same read-lock reason given in readPendingBookings.
    query.finish();
    return problems;
}

PendingBookingList PendingBookings::readPendingBookings() {
    QSqlQuery query = m_database.OpenQuery(
        pendingSql(), {{QStringLiteral("txtActionSejourInternet"), QStringLiteral("Create")}});
    PendingBookingList list;
    while (query.next()) {
        PendingBooking booking;
        booking.id = query.value(0).toLongLong();
        booking.reference = query.value(1).toString();
        booking.distributor = query.value(2).toString();
        booking.column = query.value(3).toInt();
        try {
            // A failing row is left out of `bookings` altogether. Its reason goes to `problems`
            // and reading continues with the next row.
            booking.nights = readPendingNights(query.value(4).toString().toUtf8());
        } catch (const Error &e) {
            list.problems << unreadableRowLine(booking.reference, booking.distributor, booking.id, e);
            continue;
        }
        list.bookings << booking;
    }
    // A select left open holds a read lock that would block the other connection's writes.
    query.finish();
    return list;
}

} // namespace velmora
