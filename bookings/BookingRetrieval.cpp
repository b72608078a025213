#include "bookings/BookingRetrieval.h"

#include "bookings/BookingValues.h"
#include "bookings/GetBookingRequest.h"
#include "bookings/GetBookingResponse.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "common/PeerText.h"
#include "common/SecureAddress.h"

#include <utility>

namespace velmora {

BookingRetrieval::BookingRetrieval(TdtmDatabase &database, HttpClient &http, LogWriter log)
    : m_http(http)
    , m_log(std::move(log))
    , m_store(database) {}

void BookingRetrieval::log(const QString &channel, const QString &text, LogKind kind) const {
    if (m_log)
        m_log(channel + text, kind);
}

void BookingRetrieval::GetBookings(const QString &channel, const ChannelSettings &settings, bool simulation,
                                   int roomTypeNumber, BookingCounts &counts) {
    log(channel,
        simulation ? QStringLiteral(" : début de récupération des réservations (simulation).")
                   : QStringLiteral(" : début de récupération des réservations."),
        LogKind::Information);

    // The password is checked in its stored form: a stored password is never empty once set.
    if (settings.userName.isEmpty() || settings.password.isEmpty())
        throw Error(QStringLiteral("utilisateur et/ou mot de passe non défini(s)."));
    if (settings.hotelId.isEmpty())
        throw Error(QStringLiteral("identifiant Hotel non défini."));
    if (settings.getBookingUrl.isEmpty())
        throw Error(QStringLiteral("URL GetBooking non définie."));

    if (!simulation) {
        requireSecureAddress(settings.getBookingUrl, QStringLiteral("URL GetBooking"));
        // The request carries the password in clear: it is sent, never logged.
        const GetBookingRequest request(
            settings.userName, DecipherPassword(settings.password, ChannelPasswordKey), settings.hotelId);
        log(channel, QStringLiteral(" : récupération des réservations en cours..."), LogKind::Information);
        const GetBookingResponse response(m_http.post(settings.getBookingUrl, request.toXml()));

        // The channel's own words are shown escaped and cut: they reach the log, standard
        // output and the counter report.
        const QList<StatusRecord> failures = response.failures();
        for (const StatusRecord &failure : failures)
            log(channel,
                QStringLiteral(" : error : %1,%2,%3")
                    .arg(peerText(failure.type), peerText(failure.message), peerText(failure.comment)),
                LogKind::Error);
        for (const StatusRecord &warning : response.warnings())
            log(channel,
                QStringLiteral(" : warning : %1,%2,%3")
                    .arg(peerText(warning.type), peerText(warning.message), peerText(warning.comment)),
                LogKind::Warning);
        if (!failures.isEmpty())
            throw Error(peerText(failures.first().message));

        const QList<getbooking::Bookings> lists = response.bookings();
        if (!lists.isEmpty()) {
            const QList<getbooking::Booking> bookings = lists.first().bookings();
            for (const getbooking::Booking &booking : bookings) {
                // Every value is read before anything is written: a booking that cannot be read
                // must not deactivate the earlier version it would have replaced.
                const BookingValues values = readBookingValues(booking, channel, roomTypeNumber);
                // A channel serves a booking again until it is acknowledged: the copy is no news.
                if (m_skipKnownVersions && m_store.isKnownVersion(values)) {
                    log(channel,
                        QStringLiteral(" : réservation %1 déjà reçue, ignorée.")
                            .arg(peerText(values.reference)),
                        LogKind::Information);
                    continue;
                }
                const StoredBooking stored = m_store.storeBooking(values);
                if (values.action == QLatin1String("Create"))
                    ++counts.created;
                else if (values.action == QLatin1String("Modify"))
                    ++counts.modified;
                else if (values.action == QLatin1String("Cancel"))
                    ++counts.cancelled;
                if (m_stored)
                    m_stored(channel, stored);
            }
            if (bookings.isEmpty())
                log(channel, QStringLiteral(" : aucune nouvelle réservation trouvée"), LogKind::Information);
            else
                log(channel, QStringLiteral(" : %1 réservation(s) récupérée(s).").arg(bookings.size()),
                    LogKind::Information);
        }
    }

    log(channel,
        simulation ? QStringLiteral(" : fin de récupération des réservations (simulation).")
                   : QStringLiteral(" : fin de récupération des réservations."),
        LogKind::Information);
}

} // namespace velmora
