#include "bookings/BookingRetrieval.h"

#include "bookings/BookingValues.h"
#include "bookings/GetBookingRequest.h"
#include "bookings/GetBookingResponse.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/PasswordCipher.h"
#include "common/PeerText.h"
#include "common/SecureAddress.h"
#include "database/Savepoint.h"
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

void BookingRetrieval::refuse(const QString &channel, const QString &reference, const QString &reason) {
    Refusals &refusals = *m_refusals;
    if (refusals.count++ == 0)
        refusals.first = QStringLiteral("Réservation %1 refusée : %2").arg(peerText(reference), reason);
    if (refusals.count <= PeerMessageLimit)
        log(channel, QStringLiteral(" : réservation %1 refusée : %2").arg(peerText(reference), reason),
            LogKind::Error);
}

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

void BookingRetrieval::recordStep(AnswerJob &job, const AnswerProgress::Step &step) {
    if (!job.progress)
        return;
    try {
        job.progress->record(step);
    } catch (const std::exception &e) {
        // Without it a replay starts from the answer's start, skipping the versions stored: the
        // bookings still go in now.
        const QString problem = errorMessage(e);
        log(job.channel,
            QStringLiteral(" : avancement de la réponse GetBooking non conservé dans le dossier %1 (%2), la "
                           "suite est enregistrée sans lui.")
                .arg(m_inbox ? m_inbox->folder() : QString(), problem),
            LogKind::Warning);
        try {
            job.progress->discard();
        } catch (const std::exception &) {
            // What is left of it is void at the replay, which says so.
        }
        job.progress.reset();
        inboxWorks(problem);
    }
}

QString BookingRetrieval::ledgerBase() const {
    // The hotel database the ledger's entries belong to: another database holds other rows.
    const DatabaseSettings &settings = m_database.settings();
    return settings.isServerMode() ? settings.HostName + QLatin1Char('/') + settings.Database
                                   : m_database.DatabaseFullName();
}

void BookingRetrieval::ledgerFailed(const QString &channel, const std::exception &e) {
    // The rows of t_SejourInternet still recognise every version they hold: the download goes on.
    if (std::exchange(m_ledgerFailed, true))
        return;
    log(channel,
        QStringLiteral(" : registre des versions reçues inutilisable (%1) : %2")
            .arg(m_ledger->file(), errorMessage(e)),
        LogKind::Warning);
}

QHash<QString, QList<BookingLedger::Entry>> BookingRetrieval::ledgerEntries(const QString &channel,
                                                                            const QList<Pending> &group) {
    if (!m_ledger || group.isEmpty())
        return {};
    QStringList references;
    for (const Pending &pending : group)
        references << pending.values.reference;
    references.removeDuplicates();
    try {
        // One channel per answer: one display name for the whole group.
        return m_ledger->entriesOf(ledgerBase(), group.first().values.distributor, references);
    } catch (const std::exception &e) {
        ledgerFailed(channel, e);
        return {};
    }
}

void BookingRetrieval::commitGroup(AnswerJob &job, const QList<Pending> &group, qsizetype end) {
    // The versions the ledger holds are known before anything else is read: most copies a channel
    // serves again cost neither an identifier nor a read of the rows, and a write only when the
    // ledger last saw them a day ago or more.
    const QHash<QString, QList<BookingLedger::Entry>> ledger =
        job.skipKnownVersions ? ledgerEntries(job.channel, group)
                              : QHash<QString, QList<BookingLedger::Entry>>();
    const QDateTime now = currentDateTime();
    QList<BookingLedger::Version> versions;
    QList<int> recorded; // per booking: 0 not in the ledger, 1 in it, 2 in it and seen lately
    versions.reserve(group.size());
    recorded.reserve(group.size());
    for (const Pending &pending : group) {
        const BookingValues &values = pending.values;
        versions.append({values.distributor,
                         values.reference,
                         {BookingLedger::digestOf(values.action, values.xml),
                          values.lastModification,
                          values.action,
                          {}}});
        int state = 0;
        for (const BookingLedger::Entry &entry : ledger.value(values.reference))
            if (entry.digest == versions.last().entry.digest)
                state = entry.lastSeen.isValid() && entry.lastSeen.addDays(1) > now ? 2 : 1;
        recorded << state;
    }
    // The identifiers are taken before the transaction starts: on SQLite, NewId writes through a
    // second connection that would wait for this one.
    QList<qint64> ids;
    ids.reserve(group.size());
    for (qsizetype i = 0; i < group.size(); ++i)
        ids << (recorded.at(i) != 0 ? 0 : m_database.NewId());
    QList<std::pair<StoredBooking, QString>> done;
    QList<qint64> inserted;
    QStringList known;
    QStringList kept; // the lines of the versions stored inactive
    QList<std::pair<QString, QString>> refused;
    QList<BookingLedger::Version> seen;
    qsizetype reached = end;
    m_database.StartTransaction();
    try {
        for (qsizetype i = 0; i < group.size(); ++i) {
            if (stopRequested()) {
                job.stopped = true;
                reached = group.at(i).position;
                break;
            }
            const BookingValues &values = group.at(i).values;
            const BookingLedger::Version &version = versions.at(i);
            VersionCheck check;
            if (job.skipKnownVersions) {
                check = recorded.at(i) != 0 ? VersionCheck{VersionCheck::Known, {}}
                                            : checkVersion(values, m_store.storedVersions(values),
                                                           ledger.value(values.reference), now);
                // A channel serves a booking again until it is acknowledged: the copy is no news.
                if (check.verdict == VersionCheck::Known) {
                    known << values.reference;
                    if (recorded.at(i) != 2)
                        seen << version;
                    continue;
                }
            }
            // A booking the database refuses is refused alone: its savepoint takes back what it
            // did, and the transaction goes on. A savepoint that cannot be set or taken back
            // fails the transaction.
            Savepoint savepoint(m_database, QStringLiteral("velmora_booking"));
            StoredBooking booking;
            try {
                booking = check.verdict == VersionCheck::New ? m_store.storeBookingAs(ids.at(i), values)
                                                             : m_store.storeInactiveAs(ids.at(i), values);
                savepoint.release();
            } catch (const std::exception &e) {
                savepoint.rollback();
                // The database's text may span lines: shown as a peer's text.
                refused.append({values.reference, peerText(errorMessage(e))});
                continue;
            }
            inserted << ids.at(i);
            seen << version;
            if (check.verdict == VersionCheck::New)
                done.append({booking, values.action});
            else if (check.verdict == VersionCheck::Older)
                kept << QStringLiteral(
                            " : réservation %1 : version du %2 antérieure à celle enregistrée (%3), "
                            "conservée inactive.")
                            .arg(peerText(values.reference), toFrenchText(values.lastModification),
                                 toFrenchText(check.newest));
            else
                kept << QStringLiteral(" : réservation %1 : création du %2 reçue après son annulation (%3), "
                                       "conservée inactive.")
                            .arg(peerText(values.reference), toFrenchText(values.lastModification),
                                 toFrenchText(check.newest));
        }
        // Written before the commit: the rows it names tell a replay whether the commit happened.
        recordStep(job, {job.position, reached, inserted});
        m_database.Commit();
    } catch (const std::exception &) {
        m_store.rollbackAfterFailure();
        throw;
    }
    // Recorded once the rows are committed: a version on record that the store does not hold
    // would be lost.
    if (m_ledger) {
        try {
            m_ledger->record(ledgerBase(), seen);
        } catch (const std::exception &e) {
            ledgerFailed(job.channel, e);
        }
    }
    job.position = reached;
    // Said once the group is committed, so that a group stored again after a rollback says it once.
    for (const QString &reference : known)
        log(job.channel, QStringLiteral(" : réservation %1 déjà reçue, ignorée.").arg(peerText(reference)),
            LogKind::Information);
    for (const QString &line : kept)
        log(job.channel, line, LogKind::Warning);
    for (const auto &[reference, reason] : refused)
        refuse(job.channel, reference, reason);
    for (const auto &[booking, action] : done)
        stored(job.channel, booking, action, job.counts);
}

void BookingRetrieval::storeGroup(AnswerJob &job, const QList<Pending> &group, qsizetype end) {
    try {
        commitGroup(job, group, end);
    } catch (const std::exception &) {
        // Again one booking a transaction, so that the bookings before the failing one stay
        // stored and counted, and the failure is raised at that booking.
        job.stopped = false;
        for (qsizetype i = 0; i < group.size() && !job.stopped; ++i)
            commitGroup(job, group.mid(i, 1), i + 1 < group.size() ? group.at(i).position + 1 : end);
    }
}

bool BookingRetrieval::storeAnswer(AnswerJob &job, const GetBookingResponse &response) {
    const QList<getbooking::Bookings> lists = response.bookings();
    if (lists.isEmpty())
        return true;
    if (m_answer)
        m_answer();
    const QList<getbooking::Booking> bookings = lists.first().bookings();
    m_refusals = &job.refusals;
    m_ledgerFailed = false;
    QList<Pending> group;
    for (qsizetype i = job.position; i <= bookings.size() && !job.stopped; ++i) {
        if (i < bookings.size()) {
            // Every value is read before anything is written: a booking that cannot be read
            // must not deactivate the earlier version it would have replaced. It is refused
            // alone.
            const getbooking::Booking &booking = bookings.at(i);
            try {
                group.append({i, readBookingValues(booking, job.channel, job.roomTypeNumber)});
            } catch (const std::exception &e) {
                refuse(job.channel, booking.id(), errorMessage(e));
            }
            if (group.size() < BatchSize)
                continue;
        }
        // The transaction covers the answer up to this booking, the refused ones included.
        const qsizetype end = std::min(i + 1, bookings.size());
        if (!group.isEmpty())
            storeGroup(job, group, end);
        group.clear();
        if (!job.stopped && stopRequested())
            job.stopped = true;
    }
    if (job.stopped) {
        log(job.channel,
            QStringLiteral(" : arrêt demandé, réservations restantes gardées pour la prochaine mise à jour."),
            LogKind::Warning);
        return false;
    }
    if (job.refusals.count > PeerMessageLimit)
        log(job.channel,
            QStringLiteral(" : %1 autre(s) réservation(s) refusée(s) non écrite(s)")
                .arg(job.refusals.count - PeerMessageLimit),
            LogKind::Error);
    if (bookings.isEmpty())
        log(job.channel, QStringLiteral(" : aucune nouvelle réservation trouvée"), LogKind::Information);
    else
        log(job.channel, QStringLiteral(" : %1 réservation(s) récupérée(s).").arg(bookings.size()),
            LogKind::Information);
    return true;
}

qsizetype BookingRetrieval::resumePosition(AnswerJob &job, qsizetype bookingCount) {
    const AnswerProgress::Reading reading = job.progress->read(bookingCount);
    if (!reading.voidReason.isEmpty()) {
        // A progress that does not fit its answer says nothing: the answer is stored from its
        // start, its versions already stored skipped.
        log(job.channel,
            QStringLiteral(" : avancement de la réponse en attente %1 inutilisable (%2), reprise depuis son "
                           "début.")
                .arg(job.file, reading.voidReason),
            LogKind::Warning);
        job.progress->discard();
        return 0;
    }
    if (!reading.last)
        return 0;
    // Every step before the last one ended before it was written: the last one alone is in doubt.
    const AnswerProgress::Step &last = *reading.last;
    return last.ids.isEmpty() || m_store.holdsAnyRow(last.ids) ? last.to : last.from;
}

bool BookingRetrieval::storeWaitingAnswer(AnswerJob &job) {
    log(job.channel, QStringLiteral(" : reprise d'une réponse GetBooking restée en attente."),
        LogKind::Information);
    std::unique_ptr<GetBookingResponse> waiting;
    try {
        waiting = std::make_unique<GetBookingResponse>(BookingInbox::read(job.file));
    } catch (const Error &e) {
        // It was written whole before: only a damaged disk, or a hand, makes it unreadable. Set
        // aside, it no longer stops every later download of the channel.
        const QString text = QStringLiteral("réponse GetBooking en attente illisible, mise de côté (%1) : %2")
                                 .arg(BookingInbox::setAside(job.file), e.message());
        log(job.channel, QStringLiteral(" : ") + text, LogKind::Error);
        job.refusals.add(text);
        return true;
    }
    try {
        const QList<getbooking::Bookings> lists = waiting->bookings();
        const qsizetype count = lists.isEmpty() ? 0 : lists.first().bookings().size();
        // Its versions that a run ended before their answer left the inbox are not stored again;
        // past them, the versions already stored are skipped.
        job.position = resumePosition(job, count);
        if (!storeAnswer(job, *waiting))
            return false;
    } catch (const std::exception &e) {
        if (stopRequested())
            throw;
        try {
            // A query the database answers: the failure is the answer's, not the database's.
            m_store.holdsAnyRow({0});
        } catch (const std::exception &) {
            throw Error(FailureKind::Database, errorMessage(e));
        }
        const QString text = QStringLiteral("réponse GetBooking en attente en échec, mise de côté (%1) : %2")
                                 .arg(BookingInbox::setAside(job.file), errorMessage(e));
        log(job.channel, QStringLiteral(" : ") + text, LogKind::Error);
        job.refusals.add(text);
        return true;
    }
    BookingInbox::remove(job.file);
    return true;
}

bool BookingRetrieval::hasWaitingAnswers(const QString &channel) const {
    return m_inbox && !m_inbox->waiting(channel).isEmpty();
}

bool BookingRetrieval::storeWaitingAnswers(const QString &channel, int roomTypeNumber,
                                           BookingCounts &counts) {
    if (!m_inbox)
        return true;
    Refusals refusals;
    for (const QString &file : m_inbox->waiting(channel)) {
        // Whatever setSkipKnownVersions says: the answer may have been stored in part already.
        AnswerJob job(channel, roomTypeNumber, counts, true, refusals);
        job.keep(file, m_inbox->write());
        if (!storeWaitingAnswer(job))
            return false;
    }
    if (refusals.count > 0)
        throw Error(refusalText(refusals));
    return true;
}

void BookingRetrieval::inboxWorks(const QString &problem) {
    if (m_inboxProblem == problem)
        return;
    m_inboxProblem = problem;
    if (m_inboxHealth)
        m_inboxHealth(problem);
}

void BookingRetrieval::keepAnswer(AnswerJob &job, const QByteArray &answer, bool holdsBookings) {
    if (!m_inbox)
        return;
    try {
        if (holdsBookings) {
            job.keep(m_inbox->put(job.channel, answer), m_inbox->write());
        } else if (m_inboxProblem != QString()) {
            // Nothing to keep: whether the inbox works is tried, until it was seen working.
            m_inbox->probe();
        }
        inboxWorks({});
    } catch (const std::exception &e) {
        // A channel may serve a booking only once: it is stored all the same, without its copy.
        const QString problem = errorMessage(e);
        if (holdsBookings)
            log(job.channel,
                QStringLiteral(
                    " : réponse GetBooking non conservée dans le dossier %1 (%2), ses réservations "
                    "sont enregistrées sans copie de secours.")
                    .arg(m_inbox->folder(), problem),
                LogKind::Warning);
        inboxWorks(problem);
    }
}

void BookingRetrieval::GetBookings(const QString &channel, const ChannelSettings &settings, bool simulation,
                                   int roomTypeNumber, BookingCounts &counts) {
    const std::optional<Download> download = beginDownload(channel, settings, simulation, roomTypeNumber);
    if (download)
        finishDownload(*download, m_http.post(download->url, download->body), counts);
}

std::optional<BookingRetrieval::Download> BookingRetrieval::beginDownload(const QString &channel,
                                                                          const ChannelSettings &settings,
                                                                          bool simulation,
                                                                          int roomTypeNumber) {
    log(channel,
        simulation ? QStringLiteral(" : début de récupération des réservations (simulation).")
                   : QStringLiteral(" : début de récupération des réservations."),
        LogKind::Information);

    // The password is checked in its stored form: a stored password is never empty once set.
    if (settings.userName.isEmpty() || settings.password.isEmpty())
        throw Error(FailureKind::Settings, QStringLiteral("utilisateur et/ou mot de passe non défini(s)."));
    if (settings.hotelId.isEmpty())
        throw Error(FailureKind::Settings, QStringLiteral("identifiant Hotel non défini."));
    if (settings.getBookingUrl.isEmpty())
        throw Error(FailureKind::Settings, QStringLiteral("URL GetBooking non définie."));

    if (simulation) {
        log(channel, QStringLiteral(" : fin de récupération des réservations (simulation)."),
            LogKind::Information);
        return std::nullopt;
    }
    requireSecureAddress(settings.getBookingUrl, QStringLiteral("URL GetBooking"));
    // The request carries the password in clear: it is sent, never logged.
    const GetBookingRequest request(
        settings.userName, DecipherPassword(settings.password, ChannelPasswordKey), settings.hotelId);
    log(channel, QStringLiteral(" : récupération des réservations en cours..."), LogKind::Information);
    return Download{channel, settings.getBookingUrl, request.toXml(), roomTypeNumber};
}

void BookingRetrieval::finishDownload(const Download &download, const QByteArray &answer,
                                      BookingCounts &counts) {
    const QString &channel = download.channel;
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
    Refusals refusals;
    AnswerJob job(channel, download.roomTypeNumber, counts, m_skipKnownVersions, refusals);
    keepAnswer(job, answer, holdsBookings);
    if (!storeAnswer(job, response))
        return;
    if (!job.file.isEmpty())
        BookingInbox::remove(job.file);
    if (refusals.count > 0)
        throw Error(refusalText(refusals));

    log(channel, QStringLiteral(" : fin de récupération des réservations."), LogKind::Information);
}

} // namespace velmora
