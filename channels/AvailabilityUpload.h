#pragma once

#include "channels/AvailabilityComputation.h"
#include "channels/AvailabilitySnapshot.h"
#include "channels/HoldBack.h"
#include "channels/SentAvailability.h"
#include "common/ChannelSettings.h"
#include "log/LogWriter.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>

namespace velmora {

class HttpClient;
class TdtmDatabase;
class UpdateInventoryRequest;

// What a channel keeps between uploads, in memory only: the counts of its last real upload and
// the type index and day of that upload. The optimisation compares with them only when both
// match, so a program start, a new day or another type index always sends everything.
struct ChannelUploadState {
    AvailabilitySnapshot snapshot;
    int lastUploadTypeIndex = 0;
    QDate LastUploadDate;
};

// The availability upload of one channel: free rooms per type and day from the hotel database,
// sent as an UpdateInventory request (or, in a simulation, written to a file).
class AvailabilityUpload {
public:
    AvailabilityUpload(TdtmDatabase &database, HttpClient &http, LogWriter log);

    // Sees what a channel holds after each upload that went through (sent, or written in a
    // simulation); a failed upload leaves the channel with what it had, and is not seen.
    using SentObserver = std::function<void(const SentAvailability &sent)>;
    void setSentObserver(SentObserver observer) { m_sentObserver = std::move(observer); }

    // Computes the free rooms of the `dayCount` days from today for the room-type column
    // `roomTypeIndex` (1 to 3) and uploads them to `channel` ("AVAILPRO" or "CHAMONIX-RESA").
    // Optimised, a real upload sends only the counts that changed since the channel's last real
    // upload of the same day with the same type index. `state` changes only after a real upload
    // that succeeded. Raises on any failure (database, settings, HTTP, answer, channel failure);
    // the end line is then not written. Returns the number of counts sent (in a simulation,
    // written to the file).
    //
    // With `holdPendingBookings`, the counts first lose the rooms that the pending bookings of
    // every channel hold (downloaded, not yet taken in by the hotel application), so that a room
    // a channel has just sold is not offered again; then each count loses the channel's
    // `settings.roomsKeptBack`, never below 0. The optimisation compares counts after both.
    int UpdateAvailability(const QString &channel, const ChannelSettings &settings, ChannelUploadState &state,
                           bool simulation, bool optimised, int dayCount, int roomTypeIndex,
                           bool holdPendingBookings = true);

    // The free rooms of the window of `dayCount` days from `today` on the room-type column
    // `roomTypeIndex`, rows by type then date; what an upload sends before any optimisation.
    QList<AvailabilityRow> computeAvailability(int roomTypeIndex, const QDate &today, int dayCount);

private:
    QList<HeldBackCell> holdBack(const QString &channel, QList<AvailabilityRow> &rows, int roomTypeIndex);
    void writeSimulation(const QString &channel, const UpdateInventoryRequest &request);
    void send(const QString &channel, const ChannelSettings &settings, const UpdateInventoryRequest &request,
              int sentCount);

    TdtmDatabase &m_database;
    AvailabilityComputation m_computation;
    HttpClient &m_http;
    LogWriter m_log;
    SentObserver m_sentObserver;
};

} // namespace velmora
