/*
 * Keeps an ini file in memory as a list of sections, each a list of lines that remember their text
 * as read, so that only changed entries come out different on save. loadFromText decodes the bytes
 * (UTF-16LE behind its mark, else UTF-8, else Windows-1252) and splits them into sections. The
 * lookups, setValue and the removals then work on that list, and toText rebuilds the text from it.
 * SettingsView and SettingsSection read and write typed values through value and setValue, and
 * keep each list in a section of its own named "<section>.<key>".
 */
#include "common/IniFile.h"

#include "common/DateTime.h"
#include "common/Error.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora {

namespace {

// One line of a section. raw holds the text as read. key and value matter only for an entry, and
// modified makes toText write key=value in place of raw.
struct Line {
    bool isEntry = false;
    bool modified = false;
    QString raw;
    QString key;
    QString value;
};

// header is the header line as read (or as built by findOrAdd) and is written back unchanged. name
// is the trimmed text between the brackets and is what lookups compare.
struct Section {
    bool hasHeader = false;
    QString name;
    QString header;
    std::vector<Line> lines;
};

bool sameName(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break or NUL written into the file would end the line early: what follows would be read
// back as keys or sections of its own.
QString singleLine(QString text) {
    for (QChar &c : text)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            c = u' ';
    return text;
}

// A "]" would end the name early on the next load, since loadFromText takes the name up to the
// first "]" of the header.
void requireSectionName(const QString &name) {
    for (const QChar c : name)
        if (c == u']' || c == u'\r' || c == u'\n' || c == u'\0')
            throw Error(QStringLiteral("Nom de section invalide <%1> : les caractères \"]\", retour "
                                       "chariot, saut de ligne et NUL sont interdits.")
                            .arg(singleLine(name)));
}

// clearSection uses this to keep the blank lines that end a section.
bool isBlank(const Line &line) {
    return !line.isEntry && line.raw.trimmed().isEmpty();
}

// Windows-1252 differs from Latin-1 only in 0x80-0x9F.
constexpr char16_t Windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte becomes exactly one character, so any byte sequence decodes. Bytes 0x80-0x9F go
// through the table; every other byte becomes the code point of the same value.
QString fromWindows1252(const QByteArray &bytes) {
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += (byte >= 0x80 && byte < 0xA0) ? QChar(Windows1252High[byte - 0x80]) : QChar(byte);
    }
    return text;
}

// A UTF-16LE mark decides at once. Otherwise a UTF-8 mark is dropped and the rest must be valid
// UTF-8 as a whole; if it is not, every byte is read again as Windows-1252, with the mark already
// gone.
QString decodeText(QByteArray bytes) {
    if (bytes.startsWith("\xFF\xFE")) // Notepad's "Unicode"
        return QStringDecoder(QStringConverter::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return fromWindows1252(bytes);
    return text;
}

} // namespace

// sections always keeps the headerless first section: construction, loadFromText and eraseSection
// never remove it. Several sections may share a name; find returns the first of them.
struct IniFile::Data {
    QString path;
    bool secret = false;
    std::vector<Section> sections{Section{}}; // the first holds the lines before any header

    Section *find(const QString &name) {
        for (Section &section : sections)
            if (section.hasHeader && sameName(section.name, name))
                return &section;
        return nullptr;
    }
    const Section *find(const QString &name) const { return const_cast<Data *>(this)->find(name); }

    // A new section goes at the end of the file, with a header built from the name as given.
    Section &findOrAdd(const QString &name) {
        if (Section *section = find(name))
            return *section;
        Section section;
        section.hasHeader = true;
        section.name = name;
        section.header = QLatin1Char('[') + name + QLatin1Char(']');
        sections.push_back(std::move(section));
        return sections.back();
    }

    // Returns the first entry of that name. Later duplicates are never seen by value or setValue,
    // but removeKey drops them all.
    static Line *findKey(Section &section, const QString &key) {
        for (Line &line : section.lines)
            if (line.isEntry && sameName(line.key, key))
                return &line;
        return nullptr;
    }
};

IniFile::IniFile()
    : d(std::make_unique<Data>()) {}

IniFile::IniFile(const QString &path)
    : IniFile() {
    d->path = path;
}

IniFile::~IniFile() = default;

// Copies the whole Data, so the copy is edited independently of the original.
IniFile::IniFile(const IniFile &other)
    : d(std::make_unique<Data>(*other.d)) {}

IniFile &IniFile::operator=(const IniFile &other) {
    if (this != &other)
        *d = *other.d;
    return *this;
}

// An absent file is not an error. The content is emptied so that sections left by an earlier load
// do not survive into the next save.
bool IniFile::load() {
    QFile file(d->path);
    if (!file.exists()) {
        loadFromText({});
        return false;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Impossible de lire le fichier <%1> : %2").arg(d->path, file.errorString()));
    loadFromText(file.readAll());
    return true;
}

void IniFile::loadFromText(const QByteArray &bytes) {
    std::vector<Section> sections{Section{}};
    QStringList lines = decodeText(bytes).split(QLatin1Char('\n'));
    // Splitting "a\nb\n" gives "a", "b" and "". The empty last item is the final line break, not a
    // line, so a save does not add a blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final line break
    for (QString text : lines) {
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        const QString trimmed = text.trimmed();
        // Any line that starts with "[" after blanks is a header, even without a closing "]":
        // "[Main" names section "Main". The untrimmed text is kept as the header.
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            Section section;
            section.hasHeader = true;
            section.name = (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
            section.header = text;
            sections.push_back(std::move(section));
            continue;
        }
        Line line;
        line.raw = text;
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        // With equals > 0, "=x" stays a foreign line, and lines starting with ";" or "#" stay
        // comments even when they hold "=". " a = b " gives key "a" and value "b"; "  =x" has an
        // empty key and is not an entry.
        if (equals > 0 && !trimmed.startsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('#'))) {
            line.key = text.left(equals).trimmed();
            line.value = text.mid(equals + 1).trimmed();
            line.isEntry = !line.key.isEmpty();
        }
        sections.back().lines.push_back(std::move(line));
    }
    d->sections = std::move(sections);
}

// Headers and unmodified lines come back as read. A modified entry loses its original blanks but
// keeps its key as spelled in the file. Every line ends with LF, so a CRLF file is saved with LF.
QByteArray IniFile::toText() const {
    QString text;
    auto append = [&text](const QString &line) {
        text += line;
        text += QLatin1Char('\n');
    };
    for (const Section &section : d->sections) {
        if (section.hasHeader)
            append(section.header);
        for (const Line &line : section.lines)
            append(line.isEntry && line.modified ? line.key + QLatin1Char('=') + line.value : line.raw);
    }
    return text.toUtf8();
}

// QSaveFile writes to a temporary file and replaces the target only at commit; an exception before
// commit leaves the old file in place. For a secret file the permissions are set before any byte
// is written.
void IniFile::save() const {
    QSaveFile file(d->path);
    auto fail = [&file, this] {
        throw Error(
            QStringLiteral("Impossible d'écrire le fichier <%1> : %2").arg(d->path, file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    if (d->secret && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail();
    const QByteArray text = toText();
    if (file.write(text) != text.size())
        fail();
    if (!file.commit())
        fail();
}

QString IniFile::path() const {
    return d->path;
}

void IniFile::setPath(const QString &path) {
    d->path = path;
}

void IniFile::setSecret(bool secret) {
    d->secret = secret;
}

bool IniFile::hasSection(const QString &section) const {
    return d->find(section) != nullptr;
}

bool IniFile::contains(const QString &section, const QString &key) const {
    Section *found = const_cast<Data *>(d.get())->find(section);
    return found && Data::findKey(*found, key);
}

QString IniFile::value(const QString &section, const QString &key, const QString &defaultValue) const {
    Section *found = const_cast<Data *>(d.get())->find(section);
    if (!found)
        return defaultValue;
    const Line *line = Data::findKey(*found, key);
    return line ? line->value : defaultValue;
}

// An existing entry keeps its place and its spelling of the key. Only a real change of value marks
// it modified, so an entry set to its current value keeps its original line.
void IniFile::setValue(const QString &section, const QString &rawKey, const QString &rawValue) {
    requireSectionName(section);
    const QString key = singleLine(rawKey);
    const QString value = singleLine(rawValue);
    Section &target = d->findOrAdd(section);
    if (Line *line = Data::findKey(target, key)) {
        if (line->value != value) {
            line->value = value;
            line->modified = true;
        }
        return;
    }
    // After the last key of the section, so that comments and blank lines below it stay below.
    auto position = target.lines.begin();
    // position starts at the first line, so in a section without entries the new key goes ahead of
    // its comments. With lines a=1, ;note, b=2 and a blank, the new key lands after b=2.
    for (auto it = target.lines.begin(); it != target.lines.end(); ++it)
        if (it->isEntry)
            position = it + 1;
    Line line;
    line.isEntry = true;
    line.modified = true;
    line.key = key;
    line.value = value;
    target.lines.insert(position, std::move(line));
}

// Acts only on the first section of that name, and removes every entry of the key there,
// duplicates included.
void IniFile::removeKey(const QString &section, const QString &key) {
    Section *found = d->find(section);
    if (!found)
        return;
    std::erase_if(found->lines, [&key](const Line &line) { return line.isEntry && sameName(line.key, key); });
}

// Removes every section of that name together with its lines, not only the first one.
void IniFile::eraseSection(const QString &section) {
    std::erase_if(d->sections,
                  [&section](const Section &s) { return s.hasHeader && sameName(s.name, section); });
}

// Walks back from the end over blank lines and erases everything before them. With lines a=1, ;c,
// blank, blank, the first two go and the two blanks stay.
void IniFile::clearSection(const QString &section) {
    Section *found = d->find(section);
    if (!found)
        return;
    auto firstTrailingBlank = found->lines.end();
    while (firstTrailingBlank != found->lines.begin() && isBlank(*(firstTrailingBlank - 1)))
        --firstTrailingBlank;
    found->lines.erase(found->lines.begin(), firstTrailingBlank);
}

// Each name is listed once, in file order, with the spelling of its first appearance; keys does
// the same within one section.
QStringList IniFile::sections() const {
    QStringList names;
    for (const Section &section : d->sections)
        if (section.hasHeader && !names.contains(section.name, Qt::CaseInsensitive))
            names << section.name;
    return names;
}

QStringList IniFile::keys(const QString &section) const {
    QStringList names;
    if (const Section *found = d->find(section))
        for (const Line &line : found->lines)
            if (line.isEntry && !names.contains(line.key, Qt::CaseInsensitive))
                names << line.key;
    return names;
}

// ---------------------------------------------------------------------------------------------

namespace {

bool isQuote(QChar c) {
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

bool isQuoted(const QString &value) {
    // Both ends must be the same quote character, so 'a" is not quoted. A lone quote mark is not
    // quoted either, since two characters are needed.
    return value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
}

} // namespace

SettingsView::SettingsView(const IniFile &file, const QString &section)
    : m_file(file)
    , m_section(section) {}

bool SettingsView::contains(const QString &key) const {
    return m_file.contains(m_section, key);
}

QString SettingsView::rawValue(const QString &key) const {
    return m_file.value(m_section, key);
}

// The presence test is what gives the default for an absent key; a present key with an empty value
// reads as empty.
QString SettingsView::readString(const QString &key, const QString &defaultValue) const {
    if (!m_file.contains(m_section, key))
        return defaultValue;
    const QString value = m_file.value(m_section, key);
    // A profile read drops one pair of surrounding quotes.
    return isQuoted(value) ? value.mid(1, value.size() - 2) : value;
}

// Tries decimal first, then "$" followed by hexadecimal digits: "$1F" reads 31. Any other text,
// including the empty text of an absent key, gives the default.
int SettingsView::readInteger(const QString &key, int defaultValue) const {
    const QString text = m_file.value(m_section, key).trimmed();
    bool ok = false;
    int value = text.toInt(&ok, 10);
    if (!ok && text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toInt(&ok, 16);
    return ok ? value : defaultValue;
}

// Accepts "true" or "false" in any case, then any integer: "2" reads true and "0" false. Empty or
// other text gives the default.
bool SettingsView::readBool(const QString &key, bool defaultValue) const {
    const QString text = m_file.value(m_section, key).trimmed();
    if (sameName(text, QStringLiteral("true")))
        return true;
    if (sameName(text, QStringLiteral("false")))
        return false;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value != 0 : defaultValue;
}

// "45123,5" becomes "45123.5" and is read through fromDayNumber. An infinite or NaN number is
// refused, and text that is not a number is tried with fromDatabaseValue.
QDateTime SettingsView::readDateTime(const QString &key, const QDateTime &defaultValue) const {
    QString text = m_file.value(m_section, key).trimmed();
    if (text.isEmpty())
        return defaultValue;
    // Files written under a French Windows locale hold the decimal comma.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double dayNumber = text.toDouble(&ok);
    if (ok && std::isfinite(dayNumber))
        return fromDayNumber(dayNumber);
    const QDateTime value = fromDatabaseValue(text);
    return value.isValid() ? value : defaultValue;
}

// No list of the settings files holds more items than this (the longest, the starting times,
// holds at most one per minute of the day). A larger Count is a damaged or hostile file: read
// as it stands it would hold start-up for as long as it takes to look up two billion keys.
constexpr int MaximumListCount = 24 * 60;

// Count is capped by both the caller's limit and MaximumListCount; a negative or unreadable Count
// gives no item. Items are numbered from 0, and a missing item reads as empty.
QStringList SettingsView::readList(const QString &key, int maximumCount) const {
    const SettingsView list(m_file, m_section + QLatin1Char('.') + key);
    const int count =
        std::min({list.readInteger(QStringLiteral("Count"), 0), maximumCount, MaximumListCount});
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << list.readString(QStringLiteral("Item%1").arg(i));
    return items;
}

// Keeps a writable reference next to the base's read-only one; both point to the same file, which
// must outlive this object.
SettingsSection::SettingsSection(IniFile &file, const QString &section)
    : SettingsView(file, section)
    , m_file(file) {}

void SettingsSection::writeString(const QString &key, const QString &value) {
    // Quoted when a read would otherwise lose surrounding blanks or quotes.
    const bool quote = value != value.trimmed() || isQuoted(value);
    // A value " a" with a leading blank is stored inside double quotes, and readString gives back
    // " a". A value 'x' is stored as "'x'", so a read drops only the outer pair.
    m_file.setValue(section(), key, quote ? QLatin1Char('"') + value + QLatin1Char('"') : value);
}

void SettingsSection::writeInteger(const QString &key, int value) {
    m_file.setValue(section(), key, QString::number(value));
}

void SettingsSection::writeBool(const QString &key, bool value) {
    m_file.setValue(section(), key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

void SettingsSection::writeDateTime(const QString &key, const QDateTime &value) {
    // An invalid date-time is written as day number 0.
    m_file.setValue(section(), key, formatDayNumber(value.isValid() ? toDayNumber(value) : 0.0));
}

// An empty list removes the section entirely. Otherwise clearing keeps the section's place and
// drops items beyond the new Count left by a longer earlier list. The new entries land before the
// section's trailing blank lines.
void SettingsSection::writeList(const QString &key, const QStringList &items) {
    const QString listSection = section() + QLatin1Char('.') + key;
    if (items.isEmpty()) {
        m_file.eraseSection(listSection);
        return;
    }
    m_file.clearSection(listSection);
    SettingsSection list(m_file, listSection);
    list.writeInteger(QStringLiteral("Count"), static_cast<int>(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        list.writeString(QStringLiteral("Item%1").arg(i), items.at(i));
}

} // namespace velmora
