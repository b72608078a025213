#pragma once

#include "bookings/BookingInbox.h"
#include "bookings/BookingLedger.h"
#include "bookings/BookingStore.h"
#include "bookings/BookingValues.h"
#include "common/BookingCounts.h"
#include "common/ChannelSettings.h"
#include "log/LogWriter.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace velmora {

class GetBookingResponse;
class HttpClient;
class TdtmDatabase;

// Downloads the bookings that one channel holds for the hotel (GetBooking) and stores each of
// them in t_SejourInternet. Every step writes its line to the operation log, each line
// starting with the channel identifier; a failure is raised to the caller, which logs it.
class BookingRetrieval {
public:
    BookingRetrieval(TdtmDatabase &database, HttpClient &http, LogWriter log);

    // Asks `channel` ("AVAILPRO" or "CHAMONIX-RESA") for its bookings and stores them in document
    // order; `roomTypeNumber` is stored with each. `counts` grows by the incoming action of each
    // stored booking ("Create", "Modify", "Cancel"; other actions count nowhere) as its group of
    // bookings is committed, so that the bookings stored before a failure are counted too. In
    // simulation only the start and end lines are written.
    //
    // With an inbox (setInbox), each answer holding bookings is written there before any of it is
    // stored, with its progress (AnswerProgress) beside it, and removed once all of it is. The
    // answers that earlier downloads left there are not this call's: storeWaitingAnswers stores
    // them, as a step of its own of the run. An inbox that cannot keep the answer (a plain file in
    // its place, read-only, a link, a full disk) never costs its bookings: they are stored all the
    // same, after the warning "<CHANNEL> : réponse GetBooking non conservée dans le dossier
    // <folder> (<reason>), ses réservations sont enregistrées sans copie de secours.", and the
    // inbox's health observer is told (setInboxHealthObserver). A progress that cannot be written
    // likewise: "<CHANNEL> : avancement de la réponse GetBooking non conservé dans le dossier
    // <folder> (<reason>), la suite est enregistrée sans lui.", and the answer is kept without it.
    //
    // The channel's failures and warnings are written up to PeerMessageLimit lines per answer,
    // then one line for the rest. The bookings are stored in groups of BatchSize, one
    // transaction each. A booking whose values do not read (readBookingValues) is refused alone:
    // "<CHANNEL> : réservation <reference> refusée : <reason>", and the bookings after it are
    // stored; the call then raises with the first refusal's text, once the answer is stored.
    //
    // Raises, without writing the end line, on a missing setting, a failed exchange, an answer
    // that is not a `message` document, an answer listing failures (after logging them; nothing
    // is stored), and a transaction that cannot be committed or a savepoint that cannot be taken
    // back (the group is then stored again one booking a transaction up to that booking; the
    // answer stays in the inbox).
    //
    // With setSkipKnownVersions(true) (the default), each booking is checked against every
    // version on record for its reference and channel, the rows of t_SejourInternet and the
    // ledger (setLedger), by checkVersion:
    //  - a known version is neither stored, counted, recorded in the progress nor handed to the
    //    observer: "<CHANNEL> : réservation <reference> déjà reçue, ignorée.";
    //  - a version older than the newest on record is stored inactive, touching no other row,
    //    neither counted nor observed: "<CHANNEL> : réservation <reference> : version du <date>
    //    antérieure à celle enregistrée (<date>), conservée inactive.";
    //  - a "Create" dated as a cancellation on record likewise: "<CHANNEL> : réservation
    //    <reference> : création du <date> reçue après son annulation (<date>), conservée
    //    inactive.".
    // The reference is shown as a peer's text; the count line still counts every booking of the
    // document. With false, every copy is stored as the newest, as it comes. Either way, the
    // versions stored (and those served again) are recorded in the ledger once committed.
    //
    // A booking the database refuses (a constraint, a trigger) is refused alone, under a
    // savepoint of its own, with the same line as one that does not read.
    //
    // A stop (setStopFlag) seen between two bookings commits what is stored and returns at once,
    // after the line "<CHANNEL> : arrêt demandé, réservations restantes gardées pour la prochaine
    // mise à jour."; the answer stays in the inbox.
    void GetBookings(const QString &channel, const ChannelSettings &settings, bool simulation,
                     int roomTypeNumber, BookingCounts &counts);

    // GetBookings in two halves, so that the exchange in between may run on another thread
    // while this one does other work: beginDownload writes the start lines, checks the settings
    // and builds the request (raising as GetBookings does); it returns none when nothing is to be
    // sent (a simulation: its end line written). The request's body holds the password in clear:
    // it is sent, never logged. finishDownload takes the channel's answer to it on this thread,
    // and does the rest of GetBookings: the channel's messages, the inbox, the storing, the end
    // line.
    struct Download {
        QString channel;
        QString url;
        QByteArray body;
        int roomTypeNumber = 0;
    };
    std::optional<Download> beginDownload(const QString &channel, const ChannelSettings &settings,
                                          bool simulation, int roomTypeNumber);
    void finishDownload(const Download &download, const QByteArray &answer, BookingCounts &counts);

    // Stores the answers that earlier downloads of `channel` left in the inbox, oldest first,
    // whatever the channel's settings are now, each after the line "<CHANNEL> : reprise d'une
    // réponse GetBooking restée en attente.", counted and observed as GetBookings does. Each
    // version of an answer is stored once: the versions its progress shows committed are passed
    // by their position in the answer; past them, a version identical to the latest stored for
    // its reference and channel is skipped whatever setSkipKnownVersions says. A progress that
    // does not fit its answer (AnswerProgress::parse), or is no regular file, is void: the line
    // "<CHANNEL> : avancement de la réponse en attente <file> inutilisable (<reason>), reprise
    // depuis son début.", the file removed, and the answer stored from its start, still skipping
    // the versions already stored. An answer that no longer reads (no regular file, past the
    // network's cap, not a document) is set aside ("<file>.illisible") with the error line
    // "<CHANNEL> : réponse GetBooking en attente illisible, mise de côté (<file>.illisible) :
    // <reason>"; one whose storing fails while the database still answers is set aside too:
    // "<CHANNEL> : réponse GetBooking en attente en échec, mise de côté (<file>.illisible) :
    // <reason>", so that it never blocks the channel's later downloads. Returns false when a stop
    // ended it (the stop's line written, the rest left in the inbox); raises, once every answer
    // is stored or set aside, with the first refusal's or setting aside's text, and at once when
    // the database no longer answers (the answer then waits).
    bool storeWaitingAnswers(const QString &channel, int roomTypeNumber, BookingCounts &counts);
    // Whether the inbox holds answers of `channel`.
    bool hasWaitingAnswers(const QString &channel) const;

    // Called after each booking is stored and committed, before the next group is stored, in the
    // order the channel sent them (whoever watches the store, the overbooking check).
    using StoredObserver = std::function<void(const QString &channel, const StoredBooking &stored)>;
    void setStoredObserver(StoredObserver observer) { m_stored = std::move(observer); }
    // Called before the bookings of each answer are stored.
    using AnswerObserver = std::function<void()>;
    void setAnswerObserver(AnswerObserver observer) { m_answer = std::move(observer); }
    void setSkipKnownVersions(bool skip) { m_skipKnownVersions = skip; }
    // The ledger of the versions stored (BookingLedger), which recognises them after the purge of
    // their rows. Without it, only the rows of t_SejourInternet do.
    void setLedger(std::optional<BookingLedger> ledger) { m_ledger = std::move(ledger); }
    void setInbox(std::optional<BookingInbox> inbox) { m_inbox = std::move(inbox); }
    // Told whether the inbox keeps the answers: an empty text once it did (an answer kept, or
    // when there was none to keep, a probe written), the warning's reason when it did not. Told
    // at each download, until it worked once, and then at each change.
    using InboxHealthObserver = std::function<void(const QString &problem)>;
    void setInboxHealthObserver(InboxHealthObserver observer) { m_inboxHealth = std::move(observer); }
    void setStopFlag(const std::atomic<bool> *stop) { m_stop = stop; }

    static constexpr qsizetype BatchSize = 250;

private:
    struct Refusals {
        QString first;
        qsizetype count = 0;
        void add(const QString &text) {
            if (count++ == 0)
                first = text;
        }
    };
    // A booking read from an answer, with its position there.
    struct Pending {
        qsizetype position = 0;
        BookingValues values;
    };
    // One answer being stored: whose it is, how its bookings are stored, its file in the inbox and
    // the progress beside it, and how far the storing went.
    struct AnswerJob {
        AnswerJob(const QString &channel, int roomTypeNumber, BookingCounts &counts, bool skipKnownVersions,
                  Refusals &refusals)
            : channel(channel)
            , roomTypeNumber(roomTypeNumber)
            , counts(counts)
            , skipKnownVersions(skipKnownVersions)
            , refusals(refusals) {}

        // Keeps the answer's file, and writes its progress beside it.
        void keep(const QString &answerFile, InboxWrite write) {
            file = answerFile;
            progress.emplace(answerFile, write);
        }

        const QString channel;
        const int roomTypeNumber;
        BookingCounts &counts;
        const bool skipKnownVersions;
        Refusals &refusals;
        QString file; // in the inbox; empty: the answer is kept nowhere
        std::optional<AnswerProgress> progress;
        qsizetype position = 0; // the first booking not yet stored
        bool stopped = false;
    };
    void log(const QString &channel, const QString &text, LogKind kind) const;
    bool stopRequested() const { return m_stop && m_stop->load(); }
    // Stores the bookings of `response` from the job's position on, recording each transaction in
    // its progress when it has one; false when a stop ended it first.
    bool storeAnswer(AnswerJob &job, const GetBookingResponse &response);
    // Stores `group`, which covers the answer's positions [job.position, end), in one
    // transaction, or after a failure again one booking a transaction up to the failing one,
    // which raises. Moves the job's position to `end`, or to the booking before which a stop came.
    void storeGroup(AnswerJob &job, const QList<Pending> &group, qsizetype end);
    // One transaction of storeGroup; raises with it rolled back.
    void commitGroup(AnswerJob &job, const QList<Pending> &group, qsizetype end);
    // Appends the step to the job's progress; a progress that cannot be written is dropped with
    // its warning, and the answer goes on without it.
    void recordStep(AnswerJob &job, const AnswerProgress::Step &step);
    // Where a replay of the answer of `bookingCount` bookings resumes: past the versions its
    // progress shows committed; 0 after a void progress, said and removed.
    qsizetype resumePosition(AnswerJob &job, qsizetype bookingCount);
    // Keeps the answer in the inbox when there is one; a failure is warned, never raised.
    void keepAnswer(AnswerJob &job, const QByteArray &answer, bool holdsBookings);
    void inboxWorks(const QString &problem);
    // Stores one waiting answer; false on a stop.
    bool storeWaitingAnswer(AnswerJob &job);
    void stored(const QString &channel, const StoredBooking &stored, const QString &action,
                BookingCounts &counts);
    // Counts and logs a booking refused alone, into the refusals of the answer being stored.
    void refuse(const QString &channel, const QString &reference, const QString &reason);
    QString ledgerBase() const;
    // What the ledger holds of the group's references; nothing when it cannot be read.
    QHash<QString, QList<BookingLedger::Entry>> ledgerEntries(const QString &channel,
                                                              const QList<Pending> &group);
    void ledgerFailed(const QString &channel, const std::exception &e);

    TdtmDatabase &m_database;
    HttpClient &m_http;
    LogWriter m_log;
    BookingStore m_store;
    StoredObserver m_stored;
    AnswerObserver m_answer;
    bool m_skipKnownVersions = true;
    std::optional<BookingInbox> m_inbox;
    InboxHealthObserver m_inboxHealth;
    std::optional<QString> m_inboxProblem; // as last told; none: not told yet
    std::optional<BookingLedger> m_ledger;
    bool m_ledgerFailed = false;    // the ledger's failure is said once per answer
    Refusals *m_refusals = nullptr; // those of the answer being stored
    const std::atomic<bool> *m_stop = nullptr;
};

} // namespace velmora
