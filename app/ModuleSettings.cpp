/*
 * Builds one hotel database's per-channel grid settings and the key table that reads and writes
 * them in that database's section. keys() is rebuilt from the channel table for every
 * construction, read and write. Each key reaches its field by looking up the channel's identifier
 * in the object it is applied to, so that object must hold a grid for every channel before any key
 * is used. writeActivation reuses the first keys of each row.
 */
#include "app/ModuleSettings.h"

#include "app/FormSettings.h"
#include "common/Error.h"
#include "common/IniFile.h"

#include <algorithm>

namespace velmora {

namespace {

const QString BaseSection = QStringLiteral("FormModules");

// A channel's entry in the grid, found again by identifier in whichever copy of the settings a
// key reads or writes.
template <typename Value> auto channelField(const QString &id, Value ChannelModuleSettings::*field) {
    // The identifier and member pointer are captured by value, so a key outlives the table that
    // built it; channel() throws when the object lacks the identifier.
    return [ id, field ](auto &settings) -> auto & {
        return settings.channel(id).*field;
    };
}

// The keys of a channel's row, its activation first.
constexpr int ActivationKeyCount = 2;
SettingsTable<ModuleSettings> rowKeys(const ChannelDefinition &channel) {
    using S = ModuleSettings;
    using C = ChannelModuleSettings;
    const QString &name = channel.gridKeyName;
    // The two activation keys must stay first: writeActivation writes only the first
    // ActivationKeyCount entries of this list.
    return {
        boolKey<S>(QStringLiteral("cbx%1_Checked").arg(name), channelField(channel.id, &C::checked), false),
        boolKey<S>(QStringLiteral("cbx%1_Visible").arg(name), channelField(channel.id, &C::visible), false),
        itemKey<S>(QStringLiteral("cbx%1TypeChambre_Text").arg(name),
                   channelField(channel.id, &C::roomTypeText), channel.defaultRoomType,
                   ModuleSettings::RoomTypes),
        spinKey<S>(QStringLiteral("edt%1NbJour_Value").arg(name), channelField(channel.id, &C::dayCount), 1,
                   C::MinimumDays, C::MaximumDays)};
}

void updateVisibility(ChannelModuleSettings &channel, bool activated) {
    channel.visible = activated;
    if (!activated)
        channel.checked = false;
    else if (channel.roomTypeNumber() == 0)
        channel.roomTypeText = ModuleSettings::RoomTypes.first();
}

} // namespace

const QStringList ModuleSettings::RoomTypes{QStringLiteral("Type1"), QStringLiteral("Type2"),
                                            QStringLiteral("Type3")};

// indexOf gives -1 for a missing text, so "Type2" gives 2, while an empty or unknown text gives 0.
int ChannelModuleSettings::roomTypeNumber() const {
    return static_cast<int>(ModuleSettings::RoomTypes.indexOf(roomTypeText)) + 1;
}

// With OptimisedAboveDays at 365, dayCount 400 and an unticked box set the box and return true;
// 365, or a box already ticked, return false. The box is never unticked here.
bool ChannelModuleSettings::enforceOptimised() {
    if (dayCount <= OptimisedAboveDays || optimised)
        return false;
    optimised = true;
    return true;
}

// Order: every channel's four row keys, then every channel's optimised box, then the purge days
// and the version.
SettingsTable<ModuleSettings> ModuleSettings::keys() {
    using S = ModuleSettings;
    SettingsTable<S> keys;
    for (const ChannelDefinition &channel : channelTable())
        for (SettingKey<S> &key : rowKeys(channel))
            keys.push_back(std::move(key));
    for (const ChannelDefinition &channel : channelTable())
        keys.push_back(boolKey<S>(QStringLiteral("cbx%1Optimise_Checked").arg(channel.gridKeyName),
                                  channelField(channel.id, &ChannelModuleSettings::optimised), false));
    keys.push_back(spinKey<S>(QStringLiteral("edtPurgeSejourInternet_Value"),
                              member(&S::purgeSejourInternetDays), 90, MinimumPurgeDays, MaximumPurgeDays));
    keys.push_back(integerKey<S>(QStringLiteral("FormVersion"), member(&S::version), FormSettings::Version));
    return keys;
}

// The grids are created before applyDefaults because each key's accessor finds its grid by
// identifier.
ModuleSettings::ModuleSettings() {
    for (const ChannelDefinition &channel : channelTable()) {
        ChannelModuleSettings grid;
        grid.channel = channel.id;
        channels.append(grid);
    }
    applyDefaults(keys(), *this);
}

QString ModuleSettings::section(const QString &databaseId) {
    // An empty identifier gives "FormModules"; "42" gives "FormModules_42".
    return databaseId.isEmpty() ? BaseSection : BaseSection + QLatin1Char('_') + databaseId;
}

void ModuleSettings::read(const IniFile &ini, const QString &databaseId, IgnoredSettings *ignored) {
    readSettings(keys(), SettingsView(ini, section(databaseId)), *this, ignored);
    // Written with the "Form" section, in its layout: no step of its own to migrate yet.
    version = FormSettings::Version;
}

void ModuleSettings::write(IniFile &ini, const QString &databaseId) const {
    SettingsSection target(ini, section(databaseId));
    writeSettings(keys(), target, *this);
}

void ModuleSettings::writeActivation(IniFile &ini, const QString &databaseId) const {
    SettingsSection target(ini, section(databaseId));
    for (const ChannelDefinition &channel : channelTable()) {
        // Only the Checked and Visible keys are written, so the room type, day count and optimised
        // keys keep whatever the file holds.
        const SettingsTable<ModuleSettings> row = rowKeys(channel);
        writeSettings(SettingsTable<ModuleSettings>(row.begin(), row.begin() + ActivationKeyCount), target,
                      *this);
    }
}

ChannelModuleSettings &ModuleSettings::channel(const QString &channelId) {
    for (ChannelModuleSettings &grid : channels)
        if (grid.channel == channelId)
            return grid;
    throw Error(QStringLiteral("Canal inconnu : %1").arg(channelId));
}

const ChannelModuleSettings &ModuleSettings::channel(const QString &channelId) const {
    for (const ChannelModuleSettings &grid : channels)
        if (grid.channel == channelId)
            return grid;
    throw Error(QStringLiteral("Canal inconnu : %1").arg(channelId));
}

void ModuleSettings::UpdateModulesVisibility(const ChannelActivation &activation) {
    // A channel absent from `activation` reads as false, so it is hidden and unticked.
    for (ChannelModuleSettings &grid : channels)
        updateVisibility(grid, activation.value(grid.channel, false));
}

} // namespace velmora
