#pragma once

#include "common/DateTime.h"
#include "common/IniFile.h"
#include "common/PeerText.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

// A value of a settings file that could not be used as written (not a number, outside its
// bounds, not one of a list's items), and the value the program took instead. Reading never
// fails on one: it keeps the replacement and names the value here, so that the start-up, which
// can write to the operation log, says it once.
struct IgnoredSetting {
    QString section;
    QString key;
    QString written; // the file's text after "=", as it stands
    QString kept;    // the value taken, in the form the program writes it

    // "Paramètre ignoré : [<section>] <key>=<written> (valeur retenue : <kept>)", the written text
    // shown as a peer's text is (escaped, cut): a hand or a tool may have put anything there.
    QString logLine() const {
        return QStringLiteral("Paramètre ignoré : [%1] %2=%3 (valeur retenue : %4)")
            .arg(section, key, peerText(written), kept);
    }

    bool operator==(const IgnoredSetting &) const = default;
};

// In the order read.
using IgnoredSettings = QList<IgnoredSetting>;

// One key of a settings section, written once: its name, the field of the structure that holds
// the section, and the value the field takes when the file has none. The same entry reads and
// writes, so a key cannot be read under one name and saved under another.
template <typename Settings> struct SettingKey {
    QString key;
    std::function<void(Settings &)> setDefault;
    // A key that is absent keeps the value the field holds. A value that cannot be used as
    // written is replaced (the field keeps its value, or the value is brought into bounds) and
    // the replacement is returned, as text; nothing is returned for a value used as written.
    std::function<std::optional<QString>(const SettingsView &, Settings &)> read;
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

// Reads every key of the table; the values that could not be used as written are appended to
// `ignored`, when given, in the table's order.
template <typename Settings>
void readSettings(const SettingsTable<Settings> &table, const SettingsView &section, Settings &settings,
                  IgnoredSettings *ignored = nullptr) {
    for (const SettingKey<Settings> &entry : table) {
        const std::optional<QString> kept = entry.read(section, settings);
        if (kept && ignored)
            ignored->append({section.section(), entry.key, section.rawValue(entry.key), *kept});
    }
}

template <typename Settings>
void writeSettings(const SettingsTable<Settings> &table, SettingsSection &section, const Settings &settings) {
    for (const SettingKey<Settings> &entry : table)
        if (entry.write)
            entry.write(section, settings);
}

// "True"/"False" (a number reads as true when it is not 0); anything else keeps the field's value.
template <typename Settings, typename Field>
SettingKey<Settings> boolKey(const QString &key, Field field, bool defaultValue) {
    return {key, [field, defaultValue](Settings &s) { field(s) = defaultValue; },
            [key, field](const SettingsView &section, Settings &s) -> std::optional<QString> {
                if (!section.contains(key))
                    return std::nullopt;
                const bool unusable = section.readBool(key, false) != section.readBool(key, true);
                field(s) = section.readBool(key, field(s));
                if (!unusable)
                    return std::nullopt;
                return field(s) ? QStringLiteral("True") : QStringLiteral("False");
            },
            [key, field](SettingsSection &section, const Settings &s) { section.writeBool(key, field(s)); }};
}

// A text kept as it stands (one pair of surrounding quotes dropped).
template <typename Settings, typename Field>
SettingKey<Settings> textKey(const QString &key, Field field, const QString &defaultValue) {
    return {
        key, [field, defaultValue](Settings &s) { field(s) = defaultValue; },
        [key, field](const SettingsView &section, Settings &s) -> std::optional<QString> {
            field(s) = section.readString(key, field(s));
            return std::nullopt;
        },
        [key, field](SettingsSection &section, const Settings &s) { section.writeString(key, field(s)); }};
}

// A text that must be one of `items` (a list's selection), compared exactly; an empty text
// selects none. Any other text selects none either: it reads as empty.
template <typename Settings, typename Field>
SettingKey<Settings> itemKey(const QString &key, Field field, const QString &defaultValue,
                             QStringList items) {
    return {
        key, [field, defaultValue](Settings &s) { field(s) = defaultValue; },
        [key, field, items = std::move(items)](const SettingsView &section,
                                               Settings &s) -> std::optional<QString> {
            if (!section.contains(key))
                return std::nullopt;
            const QString text = section.readString(key);
            if (text.isEmpty() || items.contains(text)) {
                field(s) = text;
                return std::nullopt;
            }
            field(s) = QString();
            return QString();
        },
        [key, field](SettingsSection &section, const Settings &s) { section.writeString(key, field(s)); }};
}

// A decimal integer ("$" + hexadecimal also reads). A text that is no integer keeps the field's
// value; an integer outside [minimum, maximum] is replaced by the key's default.
template <typename Settings, typename Field>
SettingKey<Settings> integerKey(const QString &key, Field field, int defaultValue, int minimum = INT_MIN,
                                int maximum = INT_MAX) {
    return {
        key, [field, defaultValue](Settings &s) { field(s) = defaultValue; },
        [key, field, defaultValue, minimum, maximum](const SettingsView &section,
                                                     Settings &s) -> std::optional<QString> {
            if (!section.contains(key))
                return std::nullopt;
            const bool isInteger = section.readInteger(key, 0) == section.readInteger(key, 1);
            const int value = section.readInteger(key, field(s));
            const bool usable = isInteger && value >= minimum && value <= maximum;
            field(s) = !isInteger || usable ? value : defaultValue;
            if (usable)
                return std::nullopt;
            return QString::number(field(s));
        },
        [key, field](SettingsSection &section, const Settings &s) { section.writeInteger(key, field(s)); }};
}

// What a spin edit's value outside its bounds becomes.
enum class OutOfBounds { Clamp, Keep };

// The value of a spin edit, which files written elsewhere may hold with a fraction (dropped,
// "," read as "."; a value used as written) or outside the edit's bounds (brought into them, or
// ignored with Keep). A value that is not a finite number keeps the field's value.
template <typename Settings, typename Field>
SettingKey<Settings> spinKey(const QString &key, Field field, int defaultValue, int minimum, int maximum,
                             OutOfBounds outOfBounds = OutOfBounds::Clamp) {
    return {
        key, [field, defaultValue](Settings &s) { field(s) = defaultValue; },
        [key, field, minimum, maximum, outOfBounds](const SettingsView &section,
                                                    Settings &s) -> std::optional<QString> {
            if (!section.contains(key))
                return std::nullopt;
            QString text = section.readString(key).trimmed();
            text.replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            const double value = std::trunc(text.toDouble(&ok));
            const bool isNumber = ok && std::isfinite(value);
            if (isNumber && value >= minimum && value <= maximum) {
                field(s) = static_cast<int>(value);
                return std::nullopt;
            }
            if (isNumber && outOfBounds == OutOfBounds::Clamp)
                field(s) = static_cast<int>(std::clamp(value, double(minimum), double(maximum)));
            return QString::number(field(s));
        },
        [key, field](SettingsSection &section, const Settings &s) { section.writeInteger(key, field(s)); }};
}

// A date-time stored as a day number; its default may depend on the day (`defaultValue` is
// called each time the defaults are applied).
template <typename Settings, typename Field>
SettingKey<Settings> dateTimeKey(const QString &key, Field field, std::function<QDateTime()> defaultValue) {
    return {
        key, [field, defaultValue = std::move(defaultValue)](Settings &s) { field(s) = defaultValue(); },
        [key, field](const SettingsView &section, Settings &s) -> std::optional<QString> {
            if (!section.contains(key))
                return std::nullopt;
            field(s) = section.readDateTime(key, field(s));
            if (section.readDateTime(key).isValid())
                return std::nullopt;
            return formatDayNumber(field(s).isValid() ? toDayNumber(field(s)) : 0.0);
        },
        [key, field](SettingsSection &section, const Settings &s) { section.writeDateTime(key, field(s)); }};
}

} // namespace velmora
