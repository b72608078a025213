#pragma once

#include "common/ChannelTable.h"

#include <QString>

namespace velmora {

// What the program knows of one channel. The password is held in its stored (enciphered)
// form and deciphered with the channel key just before it is sent.
struct ChannelSettings {
    bool activated = false;
    QString userName;
    QString password;
    QString hotelId;
    QString updateInventoryUrl;
    QString getBookingUrl;
};

} // namespace velmora
