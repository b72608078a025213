#pragma once

#include "channels/AvailabilitySnapshot.h"
#include "channels/HoldBack.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace velmora {

// What one channel holds after an upload: every count of the upload's window, after the rooms of
// the pending bookings were held back, and the bookings held back per row. An optimised upload
// sends only the counts that changed, yet the channel then holds all of these.
struct SentAvailability {
    QString channel;         // identifier
    QDateTime at;            // when the upload ended
    bool simulation = false; // written to the simulation file, not sent
    int roomTypeIndex = 0;   // the room-type column (1 to 3)
    int sentCount = 0;       // counts in the request
    QList<AvailabilityRow> rows;
    QList<HeldBackCell> heldBack;
};

// What a real upload left a channel holding, as the run history keeps it (RunHistory::append):
// a compact JSON document of everything above but the channel, which the history's row names.
QByteArray gridDocument(const SentAvailability &sent);
// The upload read back from `grid`, for `channel`; none when the document does not read (a
// damaged row is not shown rather than shown wrong).
std::optional<SentAvailability> sentAvailabilityFromGrid(const QString &channel, const QByteArray &grid);

} // namespace velmora

Q_DECLARE_METATYPE(velmora::SentAvailability)
