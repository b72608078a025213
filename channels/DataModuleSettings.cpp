/*
 * Builds the key tables that tie settings-file keys to fields, each with a default and, for
 * integers, a range. DataModuleSettings and ChannelSectionSettings build their tables once.
 * channelAccountKeys builds a fresh table on every call from a channel's key prefix. The
 * constructors apply the defaults, and read and write go through the shared settings helpers.
 */
#include "channels/DataModuleSettings.h"

#include "common/IniFile.h"

namespace velmora {

const SettingsTable<DataModuleSettings> &DataModuleSettings::keys() {
    using S = DataModuleSettings;
    // A function-local static, so the table is built on the first call and shared by every later
    // one.
    static const SettingsTable<S> table = [] {
        SettingsTable<S> keys{
            textKey<S>(QStringLiteral("Log_FileName"), member(&S::logFileName),
                       QStringLiteral(".\\Log\\Log.mdb")),
            integerKey<S>(QStringLiteral("Log_PurgeDelay"), member(&S::logPurgeDelay), 6),
            integerKey<S>(QStringLiteral("DoNotKeepConnection"), member(&S::doNotKeepConnection), 0),
            integerKey<S>(QStringLiteral("HttpTimeout"), member(&S::httpTimeout), 300, 1),
            textKey<S>(QStringLiteral("CAFile"), member(&S::caFile), QString()),
            integerKey<S>(QStringLiteral("ConfigTimeout"), member(&S::configTimeout), 20, 1, 300)};
        // These indices follow the order of the list above: 3, 4 and 5 are HttpTimeout, CAFile and
        // ConfigTimeout. A null write keeps writeSettings from writing them back. Reordering the
        // list changes which keys are read-only.
        keys[3].write = nullptr;
        keys[4].write = nullptr;
        keys[5].write = nullptr;
        return keys;
    }();
    return table;
}

DataModuleSettings::DataModuleSettings() {
    applyDefaults(keys(), *this);
}

void DataModuleSettings::read(const IniFile &ini, IgnoredSettings *ignored) {
    // Values that cannot be used as written go to `ignored`, when it is given.
    readSettings(keys(), SettingsView(ini, Section), *this, ignored);
}

void DataModuleSettings::write(IniFile &ini) const {
    SettingsSection section(ini, Section);
    writeSettings(keys(), section, *this);
}

QString channelSection(const QString &databaseId) {
    // Example: the identifier "H1" gives "DataModule_H1".
    return databaseId.isEmpty() ? DataModuleSettings::Section
                                : DataModuleSettings::Section + QLatin1Char('_') + databaseId;
}

const SettingsTable<ChannelSectionSettings> &ChannelSectionSettings::keys() {
    using S = ChannelSectionSettings;
    static const SettingsTable<S> table = [] {
        SettingsTable<S> keys{
            boolKey<S>(QStringLiteral("HoldPendingBookings"), member(&S::holdPendingBookings), true),
            boolKey<S>(QStringLiteral("BookingsFirst"), member(&S::bookingsFirst), true),
            boolKey<S>(QStringLiteral("SkipKnownVersions"), member(&S::skipKnownVersions), true),
            integerKey<S>(QStringLiteral("BookingsWaitSeconds"), member(&S::bookingsWaitSeconds), 5, 1, 60)};
        // All four keys belong to the administrator, so none is written back.
        for (SettingKey<S> &key : keys)
            key.write = nullptr;
        return keys;
    }();
    return table;
}

ChannelSectionSettings::ChannelSectionSettings() {
    applyDefaults(keys(), *this);
}

SettingsTable<ChannelSettings> channelAccountKeys(const ChannelDefinition &channel) {
    using S = ChannelSettings;
    // Not cached, because the key names depend on the channel. Example: the prefix "X" gives
    // "X_UserName" and "X_RoomsKeptBack".
    const QString prefix = channel.keyPrefix + QLatin1Char('_');
    return {
        textKey<S>(prefix + QStringLiteral("UserName"), member(&S::userName), QString()),
        textKey<S>(prefix + QStringLiteral("Password"), member(&S::password), QString()),
        textKey<S>(prefix + QStringLiteral("HotelId"), member(&S::hotelId), QString()),
        textKey<S>(prefix + QStringLiteral("UpdateInventoryURL"), member(&S::updateInventoryUrl), QString()),
        textKey<S>(prefix + QStringLiteral("GetBookingURL"), member(&S::getBookingUrl), QString()),
        integerKey<S>(prefix + QStringLiteral("RoomsKeptBack"), member(&S::roomsKeptBack), 0, 0,
                      S::MaximumRoomsKeptBack)};
}

} // namespace velmora
