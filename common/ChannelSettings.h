#pragma once

#include <QString>
#include <functional>

namespace velmora {

// The two booking channels. Operations take the identifier text and compare it exactly.
inline const QString AvailProId = QStringLiteral("AVAILPRO");
inline const QString ChamonixResaId = QStringLiteral("CHAMONIX-RESA");

// Prefix of the channel's settings and configuration keys ("AvailPro_UserName").
inline QString channelKeyPrefix(const QString &channel) {
    return channel == AvailProId ? QStringLiteral("AvailPro") : QStringLiteral("Chamonix-Resa");
}
// Name stored with the channel's bookings.
inline QString channelDisplayName(const QString &channel) {
    return channel == AvailProId ? QStringLiteral("AvailPro") : QStringLiteral("Chamonix-Resa");
}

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
