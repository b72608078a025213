#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

namespace velmora {

// The one ini layer, with Windows-profile semantics: sections and keys compared without
// regard to case, order of sections, keys and foreign lines (comments, blank lines) kept.
// Files written on Windows read the same: CRLF, a UTF-8 byte-order mark, Windows-1252 text
// in a file that is not valid UTF-8. Saving writes UTF-8 with LF through a temporary file and
// a rename; a file that holds secrets is written with mode 0600.
class IniFile {
public:
    IniFile();
    explicit IniFile(const QString &path);
    ~IniFile();
    IniFile(const IniFile &);
    IniFile &operator=(const IniFile &);

    // Reads the file; false (and an empty content) when it does not exist. Raises on a
    // file that exists but cannot be read.
    bool load();
    void loadFromText(const QByteArray &bytes);
    // Raises with the system's message when the file cannot be written.
    void save() const;
    QByteArray toText() const;

    QString path() const;
    void setPath(const QString &path);
    void setSecret(bool secret); // save with mode 0600

    bool hasSection(const QString &section) const;
    bool contains(const QString &section, const QString &key) const;
    // The text after the first "=", blanks around it removed, quotes kept (readers decide).
    QString value(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // Line breaks and NUL in the key or value are written as blanks; a section name holding "]",
    // a line break or NUL is refused (raises).
    void setValue(const QString &section, const QString &key, const QString &value);
    void removeKey(const QString &section, const QString &key);
    void eraseSection(const QString &section);
    // Removes the keys and comments of a section but keeps its place (and the blank lines that
    // end it), so that a list rewritten on every save does not move to the end of the file.
    void clearSection(const QString &section);
    QStringList sections() const;
    QStringList keys(const QString &section) const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// A read-only view of one section of an IniFile, reading values as the stores of the Windows
// program wrote them: integers decimal, booleans "True"/"False", date-times as day numbers with
// "." and texts unchanged. Keys are component name + "_" + property name.
class SettingsView {
public:
    SettingsView(const IniFile &file, const QString &section);

    QString section() const { return m_section; }
    bool contains(const QString &key) const;
    // The text after "=" as the file holds it (quotes kept); empty when the key is absent.
    QString rawValue(const QString &key) const;

    // One pair of surrounding quotes is dropped, as a profile read does.
    QString readString(const QString &key, const QString &defaultValue = {}) const;
    int readInteger(const QString &key, int defaultValue = 0) const;
    bool readBool(const QString &key, bool defaultValue = false) const;
    QDateTime readDateTime(const QString &key, const QDateTime &defaultValue = {}) const;
    // A list section "<section>.<key>" holding Count and Item0, Item1, ...; at most
    // `maximumCount` items (the list's own limit) whatever Count says.
    QStringList readList(const QString &key, int maximumCount = 24 * 60) const;

private:
    const IniFile &m_file;
    QString m_section;
};

// A settings store over one section of an IniFile: reads as SettingsView does and writes in
// the same forms.
class SettingsSection : public SettingsView {
public:
    SettingsSection(IniFile &file, const QString &section);

    // Quotes a value that would otherwise lose its surrounding blanks or quotes.
    void writeString(const QString &key, const QString &value);
    void writeInteger(const QString &key, int value);
    void writeBool(const QString &key, bool value);
    void writeDateTime(const QString &key, const QDateTime &value);
    // Erases the list section, then writes Count (only when not empty) and the items.
    void writeList(const QString &key, const QStringList &items);

private:
    IniFile &m_file;
};

} // namespace velmora
