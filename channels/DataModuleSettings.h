#pragma once

#include "common/ChannelSettings.h"
#include "common/ChannelTable.h"
#include "common/SettingsTable.h"

#include <QString>

namespace velmora {

// The channel module's own keys, section "DataModule" of the settings file: the operation log,
// the database connections' keep-alive and the exchanges' limits.
struct DataModuleSettings {
    static inline const QString Section = QStringLiteral("DataModule");

    QString logFileName;         // Log_FileName
    int logPurgeDelay = 6;       // Log_PurgeDelay, days
    int doNotKeepConnection = 0; // DoNotKeepConnection
    int httpTimeout = 300;       // HttpTimeout, seconds; 0 or less reads as the default
    QString caFile;              // CAFile: extra trusted certificates
    // ConfigTimeout, seconds (1 to 300, default 20): the whole download of the maker's
    // configuration, at start and in each run. A server that never answers must not hold the
    // start up for the channels' limit.
    int configTimeout = 20;

    DataModuleSettings();
    // Each key with its field and its default. HttpTimeout, CAFile and ConfigTimeout are the
    // administrator's: read, never written back.
    static const SettingsTable<DataModuleSettings> &keys();

    // The values that could not be used as written are appended to `ignored`, when given.
    void read(const IniFile &ini, IgnoredSettings *ignored = nullptr);
    void write(IniFile &ini) const;
};

// The section of the channels' accounts for a hotel database identifier: "DataModule_" + id, or
// "DataModule" when the identifier is empty.
QString channelSection(const QString &databaseId);

// The keys of the channels' section that are not a channel's own, both administrator's keys:
// read, never written back.
//  - HoldPendingBookings (default on; "0" switches it off) deducts the rooms of pending bookings
//    from every upload.
//  - BookingsFirst (default on; "0" switches it off): a run that both downloads and uploads
//    downloads every channel's bookings before it uploads any availability, so that each upload
//    holds back the bookings just downloaded; off, the runs keep the earlier order and plans
//    (per channel its upload, then its bookings; a look uploads only, a pull downloads only).
//  - BookingsWaitSeconds (1 to 60, default 5): with BookingsFirst, the channels' downloads run
//    side by side and the uploads wait for them this long at most; a download still running
//    then holds them back no longer (a booking it brings is held back by uploads that go again).
//  - SkipKnownVersions (default on; "0" switches it off): a booking version identical to the
//    latest row stored for its reference and channel (same action, same document) is not stored,
//    counted or checked again; off, every copy a channel serves is stored.
struct ChannelSectionSettings {
    bool holdPendingBookings = true;
    bool bookingsFirst = true;
    bool skipKnownVersions = true;
    int bookingsWaitSeconds = 5;

    ChannelSectionSettings();
    static const SettingsTable<ChannelSectionSettings> &keys();
};

// The keys of one channel in its section: keyPrefix + "_UserName", "_Password" (stored
// enciphered), "_HotelId", "_UpdateInventoryURL", "_GetBookingURL", empty by default; and
// keyPrefix + "_RoomsKeptBack", 0 to 99, default 0 (ChannelSettings::roomsKeptBack).
SettingsTable<ChannelSettings> channelAccountKeys(const ChannelDefinition &channel);

} // namespace velmora
