#pragma once

#include "channels/AvailabilitySnapshot.h"
#include "channels/HoldBack.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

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

} // namespace velmora

Q_DECLARE_METATYPE(velmora::SentAvailability)
