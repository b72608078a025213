#pragma once

#include "common/ChannelTable.h"

#include <QString>
#include <functional>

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

// The one way to write to the operation log, handed to the classes that do channel work.
using LogWriter = std::function<void(const QString &line)>;

} // namespace velmora
