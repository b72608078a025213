#include "app/ModuleSettings.h"

#include "common/ChannelSettings.h"
#include "common/Error.h"
#include "common/IniFile.h"

#include <algorithm>

namespace velmora {

namespace {

const QString BaseSection = QStringLiteral("FormModules");

// Spin-edit values: a fraction is dropped, the value brought into the edit's bounds.
int readBounded(const SettingsSection &section, const QString &key, int defaultValue, int minimum,
                int maximum) {
    QString text = section.readString(key).trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return defaultValue;
    return static_cast<int>(std::clamp(value, double(minimum), double(maximum)));
}

struct ChannelKeys {
    QString checked, visible, roomType, dayCount, optimised;
};

ChannelKeys keysOf(const QString &name) {
    return {QStringLiteral("cbx%1_Checked").arg(name), QStringLiteral("cbx%1_Visible").arg(name),
            QStringLiteral("cbx%1TypeChambre_Text").arg(name), QStringLiteral("edt%1NbJour_Value").arg(name),
            QStringLiteral("cbx%1Optimise_Checked").arg(name)};
}

const ChannelKeys ChamonixKeys = keysOf(QStringLiteral("ChamonixResa"));
const ChannelKeys AvailProKeys = keysOf(QStringLiteral("AvailPro"));

void readChannel(const SettingsSection &section, const ChannelKeys &keys, ChannelModuleSettings &channel) {
    channel.checked = section.readBool(keys.checked, channel.checked);
    channel.visible = section.readBool(keys.visible, channel.visible);
    channel.roomTypeText = section.readString(keys.roomType, channel.roomTypeText);
    channel.dayCount = readBounded(section, keys.dayCount, channel.dayCount,
                                   ChannelModuleSettings::MinimumDays, ChannelModuleSettings::MaximumDays);
    channel.optimised = section.readBool(keys.optimised, channel.optimised);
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

int ChannelModuleSettings::roomTypeNumber() const {
    return static_cast<int>(ModuleSettings::RoomTypes.indexOf(roomTypeText)) + 1;
}

bool ChannelModuleSettings::enforceOptimised() {
    if (dayCount <= OptimisedAboveDays || optimised)
        return false;
    optimised = true;
    return true;
}

ModuleSettings::ModuleSettings() {
    chamonixResa.roomTypeText = RoomTypes[0];
    availPro.roomTypeText = RoomTypes[1];
}

QString ModuleSettings::section(const QString &databaseId) {
    return databaseId.isEmpty() ? BaseSection : BaseSection + QLatin1Char('_') + databaseId;
}

void ModuleSettings::read(const IniFile &ini, const QString &databaseId) {
    const SettingsSection section(const_cast<IniFile &>(ini), ModuleSettings::section(databaseId));
    readChannel(section, ChamonixKeys, chamonixResa);
    readChannel(section, AvailProKeys, availPro);
    purgeSejourInternetDays = readBounded(section, QStringLiteral("edtPurgeSejourInternet_Value"),
                                          purgeSejourInternetDays, MinimumPurgeDays, MaximumPurgeDays);
}

void ModuleSettings::write(IniFile &ini, const QString &databaseId) const {
    SettingsSection section(ini, ModuleSettings::section(databaseId));
    section.writeBool(ChamonixKeys.checked, chamonixResa.checked);
    section.writeBool(ChamonixKeys.visible, chamonixResa.visible);
    section.writeString(ChamonixKeys.roomType, chamonixResa.roomTypeText);
    section.writeInteger(ChamonixKeys.dayCount, chamonixResa.dayCount);
    section.writeBool(AvailProKeys.checked, availPro.checked);
    section.writeBool(AvailProKeys.visible, availPro.visible);
    section.writeString(AvailProKeys.roomType, availPro.roomTypeText);
    section.writeInteger(AvailProKeys.dayCount, availPro.dayCount);
    section.writeBool(ChamonixKeys.optimised, chamonixResa.optimised);
    section.writeBool(AvailProKeys.optimised, availPro.optimised);
    section.writeInteger(QStringLiteral("edtPurgeSejourInternet_Value"), purgeSejourInternetDays);
    section.writeInteger(QStringLiteral("FormVersion"), 0);
}

void ModuleSettings::writeActivation(IniFile &ini, const QString &databaseId) const {
    SettingsSection section(ini, ModuleSettings::section(databaseId));
    section.writeBool(ChamonixKeys.checked, chamonixResa.checked);
    section.writeBool(ChamonixKeys.visible, chamonixResa.visible);
    section.writeBool(AvailProKeys.checked, availPro.checked);
    section.writeBool(AvailProKeys.visible, availPro.visible);
}

ChannelModuleSettings &ModuleSettings::channel(const QString &channelId) {
    if (channelId == ChamonixResaId)
        return chamonixResa;
    if (channelId == AvailProId)
        return availPro;
    throw Error(QStringLiteral("Canal inconnu : %1").arg(channelId));
}

const ChannelModuleSettings &ModuleSettings::channel(const QString &channelId) const {
    return const_cast<ModuleSettings *>(this)->channel(channelId);
}

void ModuleSettings::UpdateModulesVisibility(bool chamonixResaActivated, bool availProActivated) {
    updateVisibility(chamonixResa, chamonixResaActivated);
    updateVisibility(availPro, availProActivated);
}

} // namespace velmora
