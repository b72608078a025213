#pragma once

#include "bookings/BookingInbox.h"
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
    // With an inbox (setInbox), the answers the channel's earlier downloads left there are
    // stored first (storeWaitingAnswers), before the settings are checked and the channel is
    // asked; and each answer holding bookings is written there before any of it is stored, with
    // its progress (AnswerProgress) beside it, and removed once all of it is.
    //
    // The channel's failures and warnings are written up to PeerMessageLimit lines per answer,
    // then one line for the rest. The bookings are stored in groups of BatchSize, one
    // transaction each. A booking whose values do not read (readBookingValues) is refused alone:
    // "<CHANNEL> : réservation <reference> refusée : <reason>", and the bookings after it are
    // stored; the call then raises with the first refusal's text, once the answer is stored.
    //
    // Raises, without writing the end line, on a missing setting, a failed exchange, an answer
    // that is not a `message` document, an answer listing failures (after logging them; nothing
    // is stored), an inbox that cannot be written, and a row that cannot be written (the group
    // is then stored again one booking a transaction up to that booking; the answer stays in the
    // inbox).
    //
    // With setSkipKnownVersions(true) (the default), a booking identical to the latest version
    // stored for its reference and channel (BookingStore::isKnownVersion) is neither stored,
    // counted nor handed to the observer: it writes "<CHANNEL> : réservation <reference> déjà
    // reçue, ignorée." (the reference as a peer's text) instead. The count line still counts
    // every booking of the document.
    //
    // A stop (setStopFlag) seen between two bookings commits what is stored and returns at once,
    // after the line "<CHANNEL> : arrêt demandé, réservations restantes gardées pour la prochaine
    // mise à jour."; the answer stays in the inbox.
    void GetBookings(const QString &channel, const ChannelSettings &settings, bool simulation,
                     int roomTypeNumber, BookingCounts &counts);

    // GetBookings in two halves, so that the exchange in between may run on another thread
    // while this one does other work: beginDownload writes the start lines, stores the waiting
    // answers, checks the settings and builds the request (raising as GetBookings does); it
    // returns none when nothing is to be sent (a simulation: its end line written; or a stop
    // while the waiting answers were stored). The request's body holds the password in clear:
    // it is sent, never logged. finishDownload takes the channel's answer to it on this thread,
    // and does the rest of GetBookings: the channel's messages, the inbox, the storing, the end
    // line.
    struct Download {
        QString channel;
        QString url;
        QByteArray body;
        int roomTypeNumber = 0;
        QString firstRefusal; // of the waiting answers stored by beginDownload
        qsizetype refusals = 0;
    };
    std::optional<Download> beginDownload(const QString &channel, const ChannelSettings &settings,
                                          bool simulation, int roomTypeNumber, BookingCounts &counts);
    void finishDownload(const Download &download, const QByteArray &answer, BookingCounts &counts);

    // Stores the answers that earlier downloads of `channel` left in the inbox, oldest first,
    // whatever the channel's settings are now, each after the line "<CHANNEL> : reprise d'une
    // réponse GetBooking restée en attente.", counted and observed as GetBookings does. Each
    // version of an answer is stored once: the versions its progress shows committed are passed
    // by their position in the answer; past them, a version identical to the latest stored for
    // its reference and channel is skipped whatever setSkipKnownVersions says. An answer that no
    // longer reads is set aside ("<file>.illisible"). Returns false when a stop ended it (the
    // stop's line written, the rest left in the inbox); raises, once every answer is stored, with
    // the first refusal's text, and like GetBookings on a row that cannot be written.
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
    void setInbox(std::optional<BookingInbox> inbox) { m_inbox = std::move(inbox); }
    void setStopFlag(const std::atomic<bool> *stop) { m_stop = stop; }

    static constexpr qsizetype BatchSize = 250;

private:
    struct Refusals {
        QString first;
        qsizetype count = 0;
    };
    // A booking read from an answer, with its position there.
    struct Pending {
        qsizetype position = 0;
        BookingValues values;
    };
    void log(const QString &channel, const QString &text, LogKind kind) const;
    bool stopRequested() const { return m_stop && m_stop->load(); }
    // Stores the bookings of one answer from its position `from` on, recording each transaction
    // in `progress` when there is one; false when a stop ended it first.
    bool storeAnswer(const QString &channel, const GetBookingResponse &response, int roomTypeNumber,
                     BookingCounts &counts, bool skipKnownVersions, Refusals &refusals,
                     AnswerProgress *progress, qsizetype from);
    // Stores `group`, which covers the answer's positions [from, end), in one transaction, or
    // after a failure again one booking a transaction up to the failing one, which raises.
    // Returns the position reached: `end`, or that of the booking before which a stop came.
    qsizetype storeGroup(const QString &channel, const QList<Pending> &group, qsizetype from, qsizetype end,
                         BookingCounts &counts, bool skipKnownVersions, AnswerProgress *progress,
                         bool &stopped);
    // One transaction of storeGroup; raises with it rolled back.
    qsizetype commitGroup(const QString &channel, const QList<Pending> &group, qsizetype from, qsizetype end,
                          BookingCounts &counts, bool skipKnownVersions, AnswerProgress *progress,
                          bool &stopped);
    // Where a replay of the answer resumes: past the versions its progress shows committed.
    qsizetype resumePosition(const AnswerProgress &progress);
    bool storeWaiting(const QString &channel, int roomTypeNumber, BookingCounts &counts, Refusals &refusals);
    void stored(const QString &channel, const StoredBooking &stored, const QString &action,
                BookingCounts &counts);

    TdtmDatabase &m_database;
    HttpClient &m_http;
    LogWriter m_log;
    BookingStore m_store;
    StoredObserver m_stored;
    AnswerObserver m_answer;
    bool m_skipKnownVersions = true;
    std::optional<BookingInbox> m_inbox;
    const std::atomic<bool> *m_stop = nullptr;
};

} // namespace velmora
