#pragma once

#include "common/IniFile.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace velmora {

// One key of a settings section, written once: its name, the field of the structure that holds
// the section, and the value the field takes when the file has none. The same entry reads and
// writes, so a key cannot be read under one name and saved under another.
template <typename Settings> struct SettingKey {
    QString key;
    std::function<void(Settings &)> setDefault;
    // A key that is absent or does not read as its type keeps the value the field holds.
    std::function<void(const SettingsView &, Settings &)> read;
    // Empty for a key that the program reads and never writes back (an administrator's).
    std::function<void(SettingsSection &, const Settings &)> write;
};

// The keys of one section, in the order a new file gets them.
template <typename Settings> using SettingsTable = std::vector<SettingKey<Settings>>;

// A key reaches its field through a callable that takes the structure, const or not, and gives
// the field: a member, an element of an array, a channel's entry.
template <typename Settings, typename Value> auto member(Value Settings::*field) {
    return [field](auto &settings) -> auto & {
        return settings.*field;
    };
}

template <typename Settings> void applyDefaults(const SettingsTable<Settings> &table, Settings &settings) {
    for (const SettingKey<Settings> &entry : table)
        entry.setDefault(settings);
}

template <typename Settings>
void readSettings(const SettingsTable<Settings> &table, const SettingsView &section, Settings &settings) {
    for (const SettingKey<Settings> &entry : table)
        entry.read(section, settings);
}

template <typename Settings>
void writeSettings(const SettingsTable<Settings> &table, SettingsSection &section, const Settings &settings) {
    for (const SettingKey<Settings> &entry : table)
        if (entry.write)
            entry.write(section, settings);
}

// "True"/"False" (a number reads as true when it is not 0).
template <typename Settings, typename Field>
SettingKey<Settings> boolKey(const QString &key, Field field, bool defaultValue) {
    return {key, [field, defaultValue](Settings &s) { field(s) = defaultValue; },
            [key, field](const SettingsView &section, Settings &s) {
                field(s) = section.readBool(key, field(s));
            },
            [key, field](SettingsSection &section, const Settings &s) { section.writeBool(key, field(s)); }};
}

// A text kept as it stands (one pair of surrounding quotes dropped).
template <typename Settings, typename Field>
SettingKey<Settings> textKey(const QString &key, Field field, const QString &defaultValue) {
    return {
        key, [field, defaultValue](Settings &s) { field(s) = defaultValue; },
        [key, field](const SettingsView &section, Settings &s) {
            field(s) = section.readString(key, field(s));
        },
        [key, field](SettingsSection &section, const Settings &s) { section.writeString(key, field(s)); }};
}

// A decimal integer ("$" + hexadecimal also reads).
template <typename Settings, typename Field>
SettingKey<Settings> integerKey(const QString &key, Field field, int defaultValue) {
    return {
        key, [field, defaultValue](Settings &s) { field(s) = defaultValue; },
        [key, field](const SettingsView &section, Settings &s) {
            field(s) = section.readInteger(key, field(s));
        },
        [key, field](SettingsSection &section, const Settings &s) { section.writeInteger(key, field(s)); }};
}

// What a spin edit's value outside its bounds becomes.
enum class OutOfBounds { Clamp, Keep };

// The value of a spin edit, which files written elsewhere may hold with a fraction (dropped,
// "," read as ".") or outside the edit's bounds (brought into them, or ignored with Keep). A
// value that is not a finite number keeps the field's value.
template <typename Settings, typename Field>
SettingKey<Settings> spinKey(const QString &key, Field field, int defaultValue, int minimum, int maximum,
                             OutOfBounds outOfBounds = OutOfBounds::Clamp) {
    return {
        key, [field, defaultValue](Settings &s) { field(s) = defaultValue; },
        [key, field, minimum, maximum, outOfBounds](const SettingsView &section, Settings &s) {
            QString text = section.readString(key).trimmed();
            text.replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            const double value = text.toDouble(&ok);
            if (!ok || !std::isfinite(value))
                return;
            if (outOfBounds == OutOfBounds::Keep && (value < minimum || value > maximum))
                return;
            field(s) = static_cast<int>(std::clamp(value, double(minimum), double(maximum)));
        },
        [key, field](SettingsSection &section, const Settings &s) { section.writeInteger(key, field(s)); }};
}

// A date-time stored as a day number; its default may depend on the day (`defaultValue` is
// called each time the defaults are applied).
template <typename Settings, typename Field>
SettingKey<Settings> dateTimeKey(const QString &key, Field field, std::function<QDateTime()> defaultValue) {
    return {
        key, [field, defaultValue = std::move(defaultValue)](Settings &s) { field(s) = defaultValue(); },
        [key, field](const SettingsView &section, Settings &s) {
            field(s) = section.readDateTime(key, field(s));
        },
        [key, field](SettingsSection &section, const Settings &s) { section.writeDateTime(key, field(s)); }};
}

} // namespace velmora
