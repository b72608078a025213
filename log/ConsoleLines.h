#pragma once

#include "log/LogKind.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace velmora {

// The lines the program writes to standard output and standard error. Under systemd's journal
// each line starts with the syslog priority of its kind, so that "journalctl -p warning" shows
// exactly the warnings, errors and alerts; anywhere else (a terminal, a pipe, a file) lines stay
// plain.

// "<3>" for an error, "<4>" for a warning or an alert, "<6>" for information.
const char *syslogPrefix(LogKind kind);

// True when `fd` is the stream that the journal reads: systemd names it in JOURNAL_STREAM as
// "<device>:<inode>", which must match the descriptor's own (a child that inherited the variable
// but writes elsewhere keeps plain lines).
bool isJournalStream(int fd);

// `text` as lines ending with "\n" ("\r\n" read as a line break), each one prefixed when
// `journal`.
QByteArray consoleLines(const QString &text, LogKind kind, bool journal);

// Writes `text` to `stream` (stdout or stderr) as consoleLines, prefixed when the stream is the
// journal's, and flushes it. Any thread.
void writeConsoleLines(std::FILE *stream, const QString &text, LogKind kind);

// Qt's own messages (qWarning and the like) to standard error through writeConsoleLines: a
// warning as a warning, a critical or fatal message as an error, others as information. Returns
// the handler it replaces, for restoreConsoleMessages.
using ConsoleMessageHandler = void (*)(QtMsgType, const QMessageLogContext &, const QString &);
ConsoleMessageHandler routeQtMessagesToConsole();
void restoreConsoleMessages(ConsoleMessageHandler previous);

} // namespace velmora
