#pragma once

#include <QString>

namespace velmora::demo {

// The demo installation: who it is to the maker's server and what each channel knows of the
// hotel. The passwords are demo values; they only ever travel to the simulator on loopback.
struct DemoChannel {
    QString id;          // "AVAILPRO", "CHAMONIX-RESA"
    QString keyPrefix;   // "AvailPro", "Chamonix-Resa"
    QString displayName; // stored with the bookings
    QString path;        // "availpro": the simulator's paths /availpro/UpdateInventory, ...
    QString userName;
    QString password; // clear; the settings and the configuration carry its stored form
    QString hotelId;
    int roomTypeIndex = 1; // the column txtType<n>Chambre uploaded to this channel
    int dayCount = 1;      // days of availability uploaded, today included
    bool optimised = false;
};

inline const QString DemoCustomerId = QStringLiteral("DEMO-0042");
inline const QString DemoOwner = QStringLiteral("Hôtel des Aiguilles (démo)");

// Run order: Chamonix-Resa first, then AvailPro.
inline DemoChannel chamonixResaChannel() {
    return {QStringLiteral("CHAMONIX-RESA"),
            QStringLiteral("Chamonix-Resa"),
            QStringLiteral("Chamonix-Resa"),
            QStringLiteral("chamonix-resa"),
            QStringLiteral("aiguilles-hotel"),
            QStringLiteral("Chx#2024-démo"),
            QStringLiteral("CR-0042"),
            1,
            10,
            false};
}

inline DemoChannel availProChannel() {
    return {QStringLiteral("AVAILPRO"),
            QStringLiteral("AvailPro"),
            QStringLiteral("AvailPro"),
            QStringLiteral("availpro"),
            QStringLiteral("hotel-aiguilles"),
            QStringLiteral("s3cret&<AP>\"demo\""),
            QStringLiteral("AP-HOTEL-7731"),
            2,
            14,
            true};
}

} // namespace velmora::demo
