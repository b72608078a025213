#include "common/DatabaseIni.h"

#include "common/Error.h"
#include "common/IniFile.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace velmora {

namespace {

const QString MainSection = QStringLiteral("Main");
const QString VersionKey = QStringLiteral("Version");

// 2, 0, or -1 when absent; any other value counts as 0, as the normalisation would write it.
int storeVersion(const IniFile &file) {
    if (!file.contains(MainSection, VersionKey))
        return -1;
    bool ok = false;
    const int version = file.value(MainSection, VersionKey).toInt(&ok);
    return ok && version == 2 ? 2 : 0;
}

// A "Version" other than 2 becomes 0; the file is only written when that changes something.
void normaliseVersion(IniFile &file) {
    if (!file.contains(MainSection, VersionKey))
        return;
    const QString text = file.value(MainSection, VersionKey);
    bool ok = false;
    const int version = text.toInt(&ok);
    if ((ok && version == 2) || text == QLatin1String("0"))
        return;
    file.setValue(MainSection, VersionKey, QStringLiteral("0"));
    file.setSecret(true); // it holds the database password
    file.save();
}

QString decodeVersion2(const QString &text) {
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            result += c;
            continue;
        }
        const QChar next = text.at(++i);
        if (next == QLatin1Char('n'))
            result += QStringLiteral("\r\n");
        else if (next == QLatin1Char('t'))
            result += QLatin1Char('\t');
        else
            result += QLatin1Char('\\'); // "\\" is one backslash; an unknown character is dropped
    }
    return result;
}

QString decodeVersion0(const QString &text) {
    QString result;
    for (qsizetype i = 0; i < text.size();) {
        const QStringView rest = QStringView(text).mid(i);
        if (rest.startsWith(QLatin1String("\\\\n"))) {
            result += QStringLiteral("\\n");
            i += 3;
        } else if (rest.startsWith(QLatin1String(" \\n"))) {
            result += QStringLiteral("\r\n");
            i += 3;
        } else {
            result += text.at(i++);
        }
    }
    return result;
}

} // namespace

QVariant DatabaseIni::decodeValue(const QString &raw, int version) {
    if (raw.size() >= 2 && raw.front() == QLatin1Char('"') && raw.back() == QLatin1Char('"')) {
        const QString text = raw.mid(1, raw.size() - 2);
        if (version == 2)
            return decodeVersion2(text);
        if (version == 0)
            return decodeVersion0(text);
        return text;
    }
    static const QRegularExpression whole(QStringLiteral("^([+-]?)(\\d+|\\$[0-9A-Fa-f]+)$"));
    static const QRegularExpression real(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (const auto match = whole.match(raw); match.hasMatch()) {
        const QString digits = match.captured(2);
        bool ok = false;
        const qlonglong magnitude = digits.startsWith(QLatin1Char('$')) ? digits.mid(1).toLongLong(&ok, 16)
                                                                        : digits.toLongLong(&ok, 10);
        if (ok)
            return match.captured(1) == QLatin1String("-") ? -magnitude : magnitude;
    }
    if (real.match(raw).hasMatch()) {
        bool ok = false;
        const double value = raw.toDouble(&ok);
        if (ok)
            return value;
    }
    return raw;
}

DatabaseIni DatabaseIni::read(const QString &path) {
    IniFile file(path);
    if (!file.load())
        return {};
    normaliseVersion(file);
    return fromIniFile(file);
}

DatabaseIni DatabaseIni::fromText(const QByteArray &text) {
    IniFile file;
    file.loadFromText(text);
    return fromIniFile(file);
}

DatabaseIni DatabaseIni::fromIniFile(const IniFile &file) {
    const int version = storeVersion(file);
    DatabaseIni ini;
    for (const QString &key : file.keys(SettingsSection))
        ini.m_values.insert(key.toUpper(), decodeValue(file.value(SettingsSection, key), version));
    return ini;
}

bool DatabaseIni::contains(const QString &key) const {
    return m_values.contains(key.toUpper());
}

QVariant DatabaseIni::value(const QString &key) const {
    return m_values.value(key.toUpper());
}

QString DatabaseIni::text(const QString &key, const QString &defaultValue) const {
    const QVariant value = this->value(key);
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QString:
        return value.toString();
    default:
        return defaultValue;
    }
}

int DatabaseIni::integer(const QString &key, int defaultValue) const {
    const QVariant value = this->value(key);
    auto fail = [&key, &value] {
        throw ConversionError(
            QStringLiteral("'%1' n'est pas une valeur entière correcte pour %2").arg(value.toString(), key));
    };
    qlonglong number = 0;
    switch (value.typeId()) {
    case QMetaType::LongLong:
        number = value.toLongLong();
        break;
    case QMetaType::Double: {
        // A real given to an integer setting is rounded, half to even.
        const double rounded = std::nearbyint(value.toDouble());
        if (!(std::fabs(rounded) <= std::numeric_limits<int>::max()))
            fail();
        number = static_cast<qlonglong>(rounded);
        break;
    }
    case QMetaType::QString: {
        const QVariant decoded = decodeValue(value.toString().trimmed(), -1);
        if (decoded.typeId() != QMetaType::LongLong)
            fail();
        number = decoded.toLongLong();
        break;
    }
    default:
        return defaultValue;
    }
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        fail();
    return static_cast<int>(number);
}

} // namespace velmora
