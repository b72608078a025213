#pragma once

#include "bookings/BookingStore.h"
#include "common/BookingCounts.h"
#include "common/ChannelSettings.h"
#include "log/LogWriter.h"

#include <QString>
#include <functional>

namespace velmora {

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
    // stored booking ("Create", "Modify", "Cancel"; other actions count nowhere) as it is stored,
    // so that the bookings stored before a failure are counted too. In simulation only the start
    // and end lines are written.
    //
    // Raises, without writing the end line, on a missing setting, a failed exchange, an answer
    // that is not a `message` document, an answer listing failures (after logging them; nothing
    // is stored), and a booking whose values do not convert or whose row cannot be written: that
    // booking changes nothing and is not counted, the bookings before it stay stored.
    //
    // With setSkipKnownVersions(true) (the default), a booking identical to the latest version
    // stored for its reference and channel (BookingStore::isKnownVersion) is neither stored,
    // counted nor handed to the observer: it writes "<CHANNEL> : réservation <reference> déjà
    // reçue, ignorée." (the reference as a peer's text) instead. The count line still counts
    // every booking of the document.
    void GetBookings(const QString &channel, const ChannelSettings &settings, bool simulation,
                     int roomTypeNumber, BookingCounts &counts);

    // Called after each booking is stored, before the next one is: whoever watches the store
    // (the overbooking check) sees the bookings in the order the channel sent them.
    using StoredObserver = std::function<void(const QString &channel, const StoredBooking &stored)>;
    void setStoredObserver(StoredObserver observer) { m_stored = std::move(observer); }
    void setSkipKnownVersions(bool skip) { m_skipKnownVersions = skip; }

private:
    void log(const QString &channel, const QString &text, LogKind kind) const;

    HttpClient &m_http;
    LogWriter m_log;
    BookingStore m_store;
    StoredObserver m_stored;
    bool m_skipKnownVersions = true;
};

} // namespace velmora
