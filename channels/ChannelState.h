#pragma once

#include "channels/AvailabilityUpload.h"
#include "common/BookingCounts.h"
#include "common/ChannelSettings.h"
#include "common/ChannelTable.h"

#include <QString>

namespace velmora {

// What the channel module holds of one channel: what it is, its account and activation, what it
// last uploaded, and the bookings it stored in the run in progress.
struct ChannelState {
    ChannelDefinition definition;
    ChannelSettings settings; // "<keyPrefix>_..." keys of the channel section; the activation
    ChannelUploadState upload;
    BookingCounts counts; // cleared when a run begins

    QString id() const { return definition.id; }
};

} // namespace velmora
