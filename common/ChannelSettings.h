#pragma once

#include "common/ChannelTable.h"

#include <QString>

namespace velmora {

// What the program knows of one channel. The password is held in its stored (enciphered)
// form and deciphered with the channel key just before it is sent.
struct ChannelSettings {
    static constexpr int MaximumRoomsKeptBack = 99;

    bool activated = false;
    QString userName;
    QString password;
    QString hotelId;
    QString updateInventoryUrl;
    QString getBookingUrl;
    // Rooms kept back from this channel (0 to 99): each count it is sent is lowered by that
    // many, never below 0, after the pending bookings were held back. With 1, the last room of a
    // type on a night is sold by the other channels and the front desk only, so two channels
    // cannot race for it.
    int roomsKeptBack = 0;
};

} // namespace velmora
