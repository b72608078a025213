#include "channels/OverbookingCheck.h"

#include "bookings/PendingBookings.h"
#include "channels/AvailabilityComputation.h"
#include "channels/HoldBack.h"
#include "common/Clock.h"
#include "common/DateTime.h"

#include <QMap>
#include <QSqlQuery>
#include <algorithm>

namespace velmora {

OverbookingCheck::OverbookingCheck(TdtmDatabase &database, LogWriter log)
    : m_database(database)
    , m_log(std::move(log)) {}

std::optional<OverbookingAlert> OverbookingCheck::checkBooking(const QString &channel,
                                                               qint64 idSejourInternet) {
    PendingBookingList pending = PendingBookings(m_database).readPendingBookings();
    const auto self =
        std::find_if(pending.bookings.cbegin(), pending.bookings.cend(),
                     [idSejourInternet](const PendingBooking &b) { return b.id == idSejourInternet; });
    if (self == pending.bookings.cend() || self->nights.isEmpty() || self->column < 1 || self->column > 3)
        return std::nullopt;
    const PendingBooking &booking = *self;

    // What the booking takes per night and type, nights in date order.
    QMap<QDate, QMap<QString, int>> wanted;
    for (const PendingNight &night : booking.nights)
        wanted[night.night][night.roomId] += night.quantity;

    QList<PendingBooking> others;
    for (const PendingBooking &other : pending.bookings)
        if (other.reference != booking.reference)
            others << other;

    const QDate first = wanted.firstKey();
    const QDate last = wanted.lastKey();
    // The hotel's count, as the upload computes it.
    QList<AvailabilityRow> rows =
        AvailabilityComputation(m_database)
            .compute(booking.column, first, static_cast<int>(first.daysTo(last)) + 1);
    // The problems of the other bookings are the upload's to report.
    holdBackPendingBookings(channel, rows, booking.column, others, RoomTypes(m_database).readRoomTypes());

    for (auto night = wanted.cbegin(); night != wanted.cend(); ++night)
        for (auto type = night.value().cbegin(); type != night.value().cend(); ++type) {
            const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const AvailabilityRow &r) {
                return r.date == night.key() && r.type == type.key();
            });
            if (row == rows.cend() || row->count >= type.value())
                continue;
            m_log(channel + QStringLiteral(
                                " : surréservation : réservation %1, type %2, nuit du %3 : %4 chambre(s) "
                                "libre(s) pour %5 demandée(s).")
                                .arg(booking.reference, type.key(),
                                     night.key().toString(QStringLiteral("dd/MM/yyyy")))
                                .arg(row->count)
                                .arg(type.value()),
                  LogKind::Alert);
            return OverbookingAlert{currentDateTime(), channel,    booking.reference, type.key(),
                                    night.key(),       row->count, type.value()};
        }
    return std::nullopt;
}

} // namespace velmora
