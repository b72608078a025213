#include "bookings/BookingRetrieval.h"

#include "bookings/BookingValues.h"
#include "bookings/GetBookingRequest.h"
#include "bookings/GetBookingResponse.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "common/PeerText.h"
#include "common/SecureAddress.h"
#include "database/TdtmDatabase.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace velmora {

BookingRetrieval::BookingRetrieval(TdtmDatabase &database, HttpClient &http, LogWriter log)
    : m_database(database)
    , m_http(http)
    , m_log(std::move(log))
    , m_store(database) {}

void BookingRetrieval::log(const QString &channel, const QString &text, LogKind kind) const {
    if (m_log)
        m_log(channel + text, kind);
}

namespace {

QString refusalText(const auto &refusals) {
    return refusals.count == 1 ? refusals.first
                               : QStringLiteral("%1 (et %2 autre(s) réservation(s) refusée(s))")
                                     .arg(refusals.first)
                                     .arg(refusals.count - 1);
}

} // namespace

void BookingRetrieval::stored(const QString &channel, const StoredBooking &stored, const QString &action,
                              BookingCounts &counts) {
    if (action == QLatin1String("Create"))
        ++counts.created;
    else if (action == QLatin1String("Modify"))
        ++counts.modified;
    else if (action == QLatin1String("Cancel"))
        ++counts.cancelled;
    if (m_stored)
        m_stored(channel, stored);
}

qsizetype BookingRetrieval::commitGroup(const QString &channel, const QList<Pending> &group, qsizetype from,
                                        qsizetype end, BookingCounts &counts, bool skipKnownVersions,
                                        AnswerProgress *progress, bool &stopped) {
    // The identifiers are taken before the transaction starts: on SQLite, NewId writes through a
    // second connection that would wait for this one.
    QList<qint64> ids;
    ids.reserve(group.size());
    for (qsizetype i = 0; i < group.size(); ++i)
        ids << m_database.NewId();
    QList<std::pair<StoredBooking, QString>> done;
    QList<qint64> inserted;
    QStringList known;
    qsizetype reached = end;
    m_database.StartTransaction();
    try {
        for (qsizetype i = 0; i < group.size(); ++i) {
            if (stopRequested()) {
                stopped = true;
                reached = group.at(i).position;
                break;
            }
            const BookingValues &values = group.at(i).values;
            // A channel serves a booking again until it is acknowledged: the copy is no news.
            if (skipKnownVersions && m_store.isKnownVersion(values)) {
                known << values.reference;
                continue;
            }
            done.append({m_store.storeBookingAs(ids.at(i), values), values.action});
            inserted << ids.at(i);
        }
        // Written before the commit: the rows it names tell a replay whether the commit happened.
        if (progress)
            progress->record({from, reached, inserted});
        m_database.Commit();
    } catch (const std::exception &) {
        m_store.rollbackAfterFailure();
        throw;
    }
    // Said once the group is committed, so that a group stored again after a rollback says it once.
    for (const QString &reference : known)
        log(channel, QStringLiteral(" : réservation %1 déjà reçue, ignorée.").arg(peerText(reference)),
            LogKind::Information);
    for (const auto &[booking, action] : done)
        stored(channel, booking, action, counts);
    return reached;
}

qsizetype BookingRetrieval::storeGroup(const QString &channel, const QList<Pending> &group, qsizetype from,
                                       qsizetype end, BookingCounts &counts, bool skipKnownVersions,
                                       AnswerProgress *progress, bool &stopped) {
    try {
        return commitGroup(channel, group, from, end, counts, skipKnownVersions, progress, stopped);
    } catch (const std::exception &) {
        // Again one booking a transaction, so that the bookings before the failing one stay
        // stored and counted, and the failure is raised at that booking.
        stopped = false;
        qsizetype reached = from;
        for (qsizetype i = 0; i < group.size() && !stopped; ++i)
            reached = commitGroup(channel, group.mid(i, 1), reached,
                                  i + 1 < group.size() ? group.at(i).position + 1 : end, counts,
                                  skipKnownVersions, progress, stopped);
        return reached;
    }
}

bool BookingRetrieval::storeAnswer(const QString &channel, const GetBookingResponse &response,
                                   int roomTypeNumber, BookingCounts &counts, bool skipKnownVersions,
                                   Refusals &refusals, AnswerProgress *progress, qsizetype from) {
    const QList<getbooking::Bookings> lists = response.bookings();
    if (lists.isEmpty())
        return true;
    if (m_answer)
        m_answer();
    const QList<getbooking::Booking> bookings = lists.first().bookings();
    QList<Pending> group;
    bool stopped = false;
    for (qsizetype i = from; i <= bookings.size() && !stopped; ++i) {
        if (i < bookings.size()) {
            // Every value is read before anything is written: a booking that cannot be read
            // must not deactivate the earlier version it would have replaced. It is refused
            // alone.
            const getbooking::Booking &booking = bookings.at(i);
            try {
                group.append({i, readBookingValues(booking, channel, roomTypeNumber)});
            } catch (const std::exception &e) {
                const QString text = QStringLiteral("Réservation %1 refusée : %2")
                                         .arg(peerText(booking.id()), errorMessage(e));
                if (refusals.count++ == 0)
                    refusals.first = text;
                if (refusals.count <= PeerMessageLimit)
                    log(channel,
                        QStringLiteral(" : réservation %1 refusée : %2")
                            .arg(peerText(booking.id()), errorMessage(e)),
                        LogKind::Error);
            }
            if (group.size() < BatchSize)
                continue;
        }
        // The transaction covers the answer up to this booking, the refused ones included.
        const qsizetype end = std::min(i + 1, bookings.size());
        if (!group.isEmpty())
            from = storeGroup(channel, group, from, end, counts, skipKnownVersions, progress, stopped);
        group.clear();
        if (!stopped && stopRequested())
            stopped = true;
    }
    if (stopped) {
        log(channel,
            QStringLiteral(" : arrêt demandé, réservations restantes gardées pour la prochaine mise à jour."),
            LogKind::Warning);
        return false;
    }
    if (refusals.count > PeerMessageLimit)
        log(channel,
            QStringLiteral(" : %1 autre(s) réservation(s) refusée(s) non écrite(s)")
                .arg(refusals.count - PeerMessageLimit),
            LogKind::Error);
    if (bookings.isEmpty())
        log(channel, QStringLiteral(" : aucune nouvelle réservation trouvée"), LogKind::Information);
    else
        log(channel, QStringLiteral(" : %1 réservation(s) récupérée(s).").arg(bookings.size()),
            LogKind::Information);
    return true;
}

qsizetype BookingRetrieval::resumePosition(const AnswerProgress &progress) {
    const std::optional<AnswerProgress::Step> last = progress.last();
    if (!last)
        return 0;
    // Every step before the last one ended before it was written: the last one alone is in doubt.
    return last->ids.isEmpty() || m_store.holdsAnyRow(last->ids) ? last->to : last->from;
}

bool BookingRetrieval::storeWaiting(const QString &channel, int roomTypeNumber, BookingCounts &counts,
                                    Refusals &refusals) {
    if (!m_inbox)
        return true;
    for (const QString &file : m_inbox->waiting(channel)) {
        log(channel, QStringLiteral(" : reprise d'une réponse GetBooking restée en attente."),
            LogKind::Information);
        std::unique_ptr<GetBookingResponse> waiting;
        try {
            waiting = std::make_unique<GetBookingResponse>(BookingInbox::read(file));
        } catch (const Error &e) {
            // It was written whole before: only a damaged disk makes it unreadable. Set
            // aside, it no longer stops every later download of the channel.
            const QString text =
                QStringLiteral("réponse GetBooking en attente illisible, mise de côté (%1) : %2")
                    .arg(BookingInbox::setAside(file), e.message());
            log(channel, QStringLiteral(" : ") + text, LogKind::Error);
            if (refusals.count++ == 0)
                refusals.first = text;
            continue;
        }
        AnswerProgress progress(file);
        // Its versions that a run ended before their answer left the inbox are not stored again;
        // past them, the versions already stored are skipped.
        if (!storeAnswer(channel, *waiting, roomTypeNumber, counts, true, refusals, &progress,
                         resumePosition(progress)))
            return false;
        BookingInbox::remove(file);
    }
    return true;
}

bool BookingRetrieval::hasWaitingAnswers(const QString &channel) const {
    return m_inbox && !m_inbox->waiting(channel).isEmpty();
}

bool BookingRetrieval::storeWaitingAnswers(const QString &channel, int roomTypeNumber,
                                           BookingCounts &counts) {
    Refusals refusals;
    if (!storeWaiting(channel, roomTypeNumber, counts, refusals))
        return false;
    if (refusals.count > 0)
        throw Error(refusalText(refusals));
    return true;
}

void BookingRetrieval::GetBookings(const QString &channel, const ChannelSettings &settings, bool simulation,
                                   int roomTypeNumber, BookingCounts &counts) {
    log(channel,
        simulation ? QStringLiteral(" : début de récupération des réservations (simulation).")
                   : QStringLiteral(" : début de récupération des réservations."),
        LogKind::Information);

    Refusals refusals;
    // What an earlier download left in the inbox is stored first, whatever the settings are now:
    // those bookings are real.
    if (!simulation && !storeWaiting(channel, roomTypeNumber, counts, refusals))
        return;

    // The password is checked in its stored form: a stored password is never empty once set.
    if (settings.userName.isEmpty() || settings.password.isEmpty())
        throw Error(FailureKind::Settings, QStringLiteral("utilisateur et/ou mot de passe non défini(s)."));
    if (settings.hotelId.isEmpty())
        throw Error(FailureKind::Settings, QStringLiteral("identifiant Hotel non défini."));
    if (settings.getBookingUrl.isEmpty())
        throw Error(FailureKind::Settings, QStringLiteral("URL GetBooking non définie."));

    if (!simulation) {
        requireSecureAddress(settings.getBookingUrl, QStringLiteral("URL GetBooking"));
        // The request carries the password in clear: it is sent, never logged.
        const GetBookingRequest request(
            settings.userName, DecipherPassword(settings.password, ChannelPasswordKey), settings.hotelId);
        log(channel, QStringLiteral(" : récupération des réservations en cours..."), LogKind::Information);
        const QByteArray answer = m_http.post(settings.getBookingUrl, request.toXml());
        const GetBookingResponse response(answer);

        // The channel's own words are shown escaped and cut: they reach the log, standard
        // output and the counter report. At most PeerMessageLimit lines per answer.
        const QList<StatusRecord> failures = response.failures();
        const QList<StatusRecord> warnings = response.warnings();
        qsizetype written = 0;
        for (const StatusRecord &failure : failures)
            if (written++ < PeerMessageLimit)
                log(channel,
                    QStringLiteral(" : error : %1,%2,%3")
                        .arg(peerText(failure.type), peerText(failure.message), peerText(failure.comment)),
                    LogKind::Error);
        for (const StatusRecord &warning : warnings)
            if (written++ < PeerMessageLimit)
                log(channel,
                    QStringLiteral(" : warning : %1,%2,%3")
                        .arg(peerText(warning.type), peerText(warning.message), peerText(warning.comment)),
                    LogKind::Warning);
        if (written > PeerMessageLimit && m_log)
            m_log(peerMessagesLeftOutLine(channel, written - PeerMessageLimit), LogKind::Warning);
        if (!failures.isEmpty())
            throw Error(FailureKind::Refused, peerText(failures.first().message));

        // Kept on disk before anything is stored: a channel may serve a booking only once.
        const QList<getbooking::Bookings> lists = response.bookings();
        const bool holdsBookings = !lists.isEmpty() && !lists.first().bookings().isEmpty();
        const QString file = m_inbox && holdsBookings ? m_inbox->put(channel, answer) : QString();
        std::optional<AnswerProgress> progress;
        if (!file.isEmpty())
            progress.emplace(file);
        if (!storeAnswer(channel, response, roomTypeNumber, counts, m_skipKnownVersions, refusals,
                         progress ? &*progress : nullptr, 0))
            return;
        if (!file.isEmpty())
            BookingInbox::remove(file);
        if (refusals.count > 0)
            throw Error(refusalText(refusals));
    }

    log(channel,
        simulation ? QStringLiteral(" : fin de récupération des réservations (simulation).")
                   : QStringLiteral(" : fin de récupération des réservations."),
        LogKind::Information);
}

} // namespace velmora
