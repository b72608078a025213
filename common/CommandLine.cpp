#include "common/CommandLine.h"

#include <QCoreApplication>

#include <mutex>
#include <optional>

namespace velmora {

namespace {

std::mutex argumentsMutex;
std::optional<QStringList> givenArguments;

// Letter case is ignored for a to z only, as the Windows program compared.
QChar upperAscii(QChar c) {
    return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;
}

bool sameAsciiName(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    return true;
}

} // namespace

void setCommandLineArguments(const QStringList &arguments) {
    std::lock_guard lock(argumentsMutex);
    givenArguments = arguments;
}

QStringList commandLineArguments() {
    {
        std::lock_guard lock(argumentsMutex);
        if (givenArguments)
            return *givenArguments;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::arguments().mid(1);
    return {};
}

int FindCmdLineValue(const QString &name, QString &value) {
    const QStringList arguments = commandLineArguments();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const qsizetype colon = argument.indexOf(QLatin1Char(':'));
        const QStringView argumentName =
            colon < 0 ? QStringView(argument) : QStringView(argument).left(colon);
        if (sameAsciiName(argumentName, name)) {
            value = colon < 0 ? QString() : argument.mid(colon + 1);
            return static_cast<int>(i + 1);
        }
    }
    value.clear();
    return -1;
}

int FindCmdLineValue(const QString &name) {
    QString unused;
    return FindCmdLineValue(name, unused);
}

bool hasCmdLineArgument(const QString &name) {
    return FindCmdLineValue(name) > 0;
}

} // namespace velmora
