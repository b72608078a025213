#include "common/Version.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <vector>

namespace velmora {

namespace {

QString programPath() {
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

bool isConversion(QChar c) {
    return c == u'u' || c == u'd' || c == u'i' || c == u'x' || c == u'X';
}

// printf-style formatting of whole numbers: %[flags][width][.precision](u|d|i|x|X) and %%.
// The caller's format is taken from the program itself, never from outside input; anything
// that is not such a conversion is copied as it stands.
QString formatNumbers(const QString &format, const std::vector<unsigned> &numbers) {
    QString result;
    size_t next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%') {
            result += c;
            continue;
        }
        if (i + 1 < format.size() && format.at(i + 1) == u'%') {
            result += u'%';
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < format.size() && QStringLiteral("-+ 0#").contains(format.at(end)))
            ++end;
        while (end < format.size() && format.at(end).isDigit())
            ++end;
        if (end < format.size() && format.at(end) == u'.') {
            ++end;
            while (end < format.size() && format.at(end).isDigit())
                ++end;
        }
        if (end >= format.size() || !isConversion(format.at(end)) || end - i > 12) {
            result += c;
            continue;
        }
        const unsigned number = next < numbers.size() ? numbers[next] : 0;
        ++next;
        const QByteArray spec = format.mid(i, end - i + 1).toLatin1();
        result += QString::asprintf(spec.constData(), number);
        i = end;
    }
    return result;
}

} // namespace

bool ReadFileVersion(const QString &fileName, quint16 &major, quint16 &minor, quint16 &revision) {
    if (!fileName.isEmpty() && QFileInfo(fileName).canonicalFilePath() != programPath())
        return false;
    major = VELMORA_VERSION_MAJOR;
    minor = VELMORA_VERSION_MINOR;
    revision = VELMORA_VERSION_REVISION;
    return true;
}

QString formatVersionText(quint16 major, quint16 minor, quint16 revision, bool withVersion, bool withRevision,
                          const QString &format) {
    std::vector<unsigned> numbers;
    QString defaultFormat;
    if (withVersion && withRevision) {
        defaultFormat = QStringLiteral("%.2u.%.2u (Revision %u)");
        numbers = {major, minor, revision};
    } else if (withVersion) {
        defaultFormat = QStringLiteral("%.2u.%.2u");
        numbers = {major, minor};
    } else if (withRevision) {
        defaultFormat = QStringLiteral("Revision %u");
        numbers = {revision};
    } else {
        return {};
    }
    return formatNumbers(format.isEmpty() ? defaultFormat : format, numbers);
}

QString GetVersionText(const QString &fileName, bool withVersion, bool withRevision, const QString &format) {
    quint16 major = 0, minor = 0, revision = 0;
    if (!ReadFileVersion(fileName, major, minor, revision))
        return {};
    return formatVersionText(major, minor, revision, withVersion, withRevision, format);
}

} // namespace velmora
