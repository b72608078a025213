/*
 * Turns log text into console lines, prefixing each with a syslog priority only when the stream's
 * descriptor is the one systemd names in JOURNAL_STREAM, and sends Qt's own messages to standard
 * error the same way. writeConsoleLines checks the stream on every call, builds the bytes with
 * consoleLines, then writes and flushes them with a single fwrite. routeQtMessagesToConsole
 * installs consoleMessage and returns the handler it replaced, which restoreConsoleMessages puts
 * back.
 */
#include "log/ConsoleLines.h"

#include <QStringList>
#include <QtGlobal>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Debug and info messages keep the Information default, so they get "<6>".
void consoleMessage(QtMsgType type, const QMessageLogContext &, const QString &message) {
    LogKind kind = LogKind::Information;
    if (type == QtWarningMsg)
        kind = LogKind::Warning;
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        kind = LogKind::Error;
    writeConsoleLines(stderr, message, kind);
}

} // namespace

const char *syslogPrefix(LogKind kind) {
    switch (kind) {
    case LogKind::Error:
        return "<3>";
    case LogKind::Warning:
    case LogKind::Alert:
        return "<4>";
    case LogKind::Information:
        break;
    }
    return "<6>";
}

// For example, "2049:12345" gives two numbers. Text without exactly one colon, or with a part that
// is not a number, returns false without calling fstat.
bool isJournalStream(int fd) {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const QList<QByteArray> parts = stream.split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    struct stat info {};
    if (!deviceOk || !inodeOk || ::fstat(fd, &info) != 0)
        return false;
    return static_cast<qulonglong>(info.st_dev) == device && static_cast<qulonglong>(info.st_ino) == inode;
}

QByteArray consoleLines(const QString &text, LogKind kind, bool journal) {
    QString copy = text;
    // Dropping one trailing newline keeps "a\n" from yielding an extra empty line. Empty text
    // still yields the single line "\n". For example, "a\r\nb\n" as a Warning under the journal
    // gives "<4>a\n<4>b\n".
    copy.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (copy.endsWith(QLatin1Char('\n')))
        copy.chop(1);
    QByteArray bytes;
    for (const QString &line : copy.split(QLatin1Char('\n'))) {
        if (journal)
            bytes += syslogPrefix(kind);
        bytes += line.toUtf8() + '\n';
    }
    return bytes;
}

void writeConsoleLines(std::FILE *stream, const QString &text, LogKind kind) {
    const QByteArray bytes = consoleLines(text, kind, isJournalStream(::fileno(stream)));
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

ConsoleMessageHandler routeQtMessagesToConsole() {
    return qInstallMessageHandler(consoleMessage);
}

void restoreConsoleMessages(ConsoleMessageHandler previous) {
    qInstallMessageHandler(previous);
}

} // namespace velmora
