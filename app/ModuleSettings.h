#pragma once

#include "common/ChannelTable.h"
#include "common/SettingsTable.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class IniFile;

// The channel grid of one booking channel in the window: whether the channel takes part in the
// runs, whether it is shown at all (how its activation survives a restart), its room type, the
// number of days uploaded and the optimised mode.
struct ChannelModuleSettings {
    static constexpr int MinimumDays = 1;
    static constexpr int MaximumDays = 730;
    // Above this number of days the upload is always optimised.
    static constexpr int OptimisedAboveDays = 365;

    QString channel; // identifier
    bool checked = false;
    bool visible = false;
    QString roomTypeText; // "Type1", "Type2", "Type3", or empty: no room type
    int dayCount = 1;
    bool optimised = false;

    // The room type's position in the list, counted from 1; 0 when no item is selected.
    int roomTypeNumber() const;
    // Ticks the optimised mode when the number of days requires it; true when it changed.
    bool enforceOptimised();

    bool operator==(const ChannelModuleSettings &) const = default;
};

// The channel parameters of one hotel database: section "FormModules_" + database identifier
// ("FormModules" when the identifier is empty) of the settings file, so that two databases keep
// their own parameters in one file. Per channel of the channel table, with its grid key name:
// cbx<name>_Checked, cbx<name>_Visible, cbx<name>TypeChambre_Text, edt<name>NbJour_Value,
// cbx<name>Optimise_Checked; then edtPurgeSejourInternet_Value and FormVersion.
struct ModuleSettings {
    static constexpr int MinimumPurgeDays = 15;
    static constexpr int MaximumPurgeDays = 180;
    static const QStringList RoomTypes; // "Type1", "Type2", "Type3"

    // Every channel of the table with its defaults (its default room type).
    ModuleSettings();

    QList<ChannelModuleSettings> channels; // in the table's order
    int purgeSejourInternetDays = 90;      // edtPurgeSejourInternet
    int version = 0;                       // FormVersion: the "Form" section's layout

    // The keys of the section, each with its field and its default, in the order a new file
    // gets them; the optimised boxes came after the rest and follow them in every file.
    static SettingsTable<ModuleSettings> keys();

    static QString section(const QString &databaseId);

    // Reads the database's section; absent keys keep this object's values, numbers are brought
    // into their bounds (a fraction dropped), a room type that is none of the list's reads as
    // none. The values that could not be used as written are appended to `ignored`, when given.
    void read(const IniFile &ini, const QString &databaseId, IgnoredSettings *ignored = nullptr);
    void write(IniFile &ini, const QString &databaseId) const;
    // Only the channels' "_Checked" and "_Visible" keys of the database's section.
    void writeActivation(IniFile &ini, const QString &databaseId) const;

    // The channel's grid; raises "Canal inconnu : <id>" for an identifier not in the table.
    ChannelModuleSettings &channel(const QString &channelId);
    const ChannelModuleSettings &channel(const QString &channelId) const;

    // Follows the channels' activation: an active channel is shown (and gets "Type1" when it has
    // no room type); an inactive one is hidden and unticked, so no run uses it.
    void UpdateModulesVisibility(const ChannelActivation &activation);

    bool operator==(const ModuleSettings &) const = default;
};

} // namespace velmora
