#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

namespace velmora {

class IniFile;

// Reader of Database.ini: the section "[dtmDatabase: TcxPropertiesStoreComponent]" with the
// store's value rules. Before reading, a "Version" of section "Main" other than 2 is rewritten
// as 0 (the only write ever made to this file). Quoted values are text, decoded by the rules
// of Version 2, 0 or absent; unquoted whole numbers (decimal or "$" hexadecimal) are numbers,
// unquoted reals are reals, anything else is text.
class DatabaseIni {
public:
    static inline const QString SettingsSection = QStringLiteral("dtmDatabase: TcxPropertiesStoreComponent");

    // Reads the file (missing file: no values). Raises on an unreadable file.
    static DatabaseIni read(const QString &path);
    // The same rules on a text already in memory (no normalisation write).
    static DatabaseIni fromText(const QByteArray &text);

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const; // qlonglong, double or QString; invalid when absent
    // A text setting: numbers become their decimal rendering.
    QString text(const QString &key, const QString &defaultValue = {}) const;
    // An integer setting; raises ConversionError on a value that is not a whole number.
    int integer(const QString &key, int defaultValue) const;

    // Decoding of one raw value (exposed for tests): version is 2, 0, or -1 when absent.
    static QVariant decodeValue(const QString &raw, int version);

private:
    static DatabaseIni fromIniFile(const IniFile &file);

    QMap<QString, QVariant> m_values; // keys upper-cased
};

} // namespace velmora
