/*
 * Checks how log text becomes console output, when standard output counts as the journal's stream,
 * and how the whole program writes under the journal. The first test is a table of text, kind and
 * journal flag, with the exact bytes expected. The second sets JOURNAL_STREAM to the device and
 * inode of a real file, and to near misses of it. The third starts the program through a shell,
 * with JOURNAL_STREAM naming the program's own standard output. The channel simulator makes one
 * channel fail, so both error and information lines appear.
 */
#include "ShellTestSetup.h"

#include "common/ChannelSettings.h"
#include "log/ConsoleLines.h"
#include "support/TestApplication.h"
#include "support/TestProgram.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;

namespace {

TEST(ConsoleLines, EachLineCarriesThePriorityOfItsKindUnderTheJournalOnly) {
    // Error gives <3>, Warning and Alert give <4>, and Information gives <6>, but only when
    // journal is true. A CRLF inside the text splits it into lines, and a trailing newline adds no
    // empty line. Each output line ends with "\n" either way.
    const struct {
        const char *text;
        LogKind kind;
        bool journal;
        const char *bytes;
    } cases[] = {
        {"Erreur : AVAILPRO : HTTP/1.1 500", LogKind::Error, true, "<3>Erreur : AVAILPRO : HTTP/1.1 500\n"},
        {"Paramètre ignoré", LogKind::Warning, true, "<4>Paramètre ignoré\n"},
        {"AVAILPRO : surréservation", LogKind::Alert, true, "<4>AVAILPRO : surréservation\n"},
        {"Fin de la mise à jour", LogKind::Information, true, "<6>Fin de la mise à jour\n"},
        // A message of several lines (a refused statement and its SQL): every line.
        {"Requête refusée\r\nselect 1\n", LogKind::Error, true, "<3>Requête refusée\n<3>select 1\n"},
        {"Requête refusée\r\nselect 1", LogKind::Error, false, "Requête refusée\nselect 1\n"},
        {"Fin de la mise à jour", LogKind::Information, false, "Fin de la mise à jour\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(consoleLines(QString::fromUtf8(c.text), c.kind, c.journal).toStdString(), c.bytes)
            << c.text;
}

TEST(ConsoleLines, JournalStreamIsTheOneSystemdNames) {
    ensureApplication();
    QFile file(makeTempFolder() + QStringLiteral("/stream"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // fstat gives the device and inode of the open file. In decimal as "dev:ino", they are the
    // form JOURNAL_STREAM must match.
    struct stat info {};
    ASSERT_EQ(::fstat(file.handle(), &info), 0);
    const QByteArray own =
        QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino));
    // Saved so the environment is put back after the cases. A null value means the variable was
    // unset, so it is unset again.
    const QByteArray saved = qgetenv("JOURNAL_STREAM");
    // Only the exact "dev:ino" pair is the journal. The wrong inode, an inode with no device, a
    // device that is not a number, and an unset variable all fail.
    const struct {
        QByteArray value;
        bool journal;
    } cases[] = {
        {own, true},
        {QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino) + 1),
         false},
        {QByteArray::number(qulonglong(info.st_ino)), false},
        {"x:" + QByteArray::number(qulonglong(info.st_ino)), false},
        {{}, false},
    };
    for (const auto &c : cases) {
        // An empty value stands for removing the variable, not for setting it to an empty string.
        if (c.value.isEmpty())
            qunsetenv("JOURNAL_STREAM");
        else
            qputenv("JOURNAL_STREAM", c.value);
        EXPECT_EQ(isJournalStream(file.handle()), c.journal) << c.value.toStdString();
    }
    if (saved.isNull())
        qunsetenv("JOURNAL_STREAM");
    else
        qputenv("JOURNAL_STREAM", saved);
}

// The program under the journal, as systemd starts it: standard output and error on one stream,
// named by JOURNAL_STREAM. Every line it writes carries its priority and no date of its own; the
// failing channel's lines are errors, the run's steps information.
TEST(ConsoleLines, ProgramUnderTheJournalPrefixesEveryLine) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    // The Chamonix-Resa inventory upload answers 500, so the run has one failing channel whose
    // lines must come out as errors.
    simulator.setResponse(ChannelSimulator::updateInventoryPath(ChamonixResaId), {500, {}, "boom"});

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The data, runtime and temporary folders all point into the test folder, so the child writes
    // nowhere else.
    environment.insert(QStringLiteral("VELMORA_DATA_DIR"), setup.folder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), setup.folder);
    environment.insert(QStringLiteral("TMPDIR"), setup.folder);
    process.setProcessEnvironment(environment);
    // Standard output and error share one pipe, as under systemd. That pipe is the shell's fd 1,
    // the one whose identity the shell names below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The shell stats its own fd 1 (-L follows the /proc link to the pipe) as device:inode and
    // exports the result as JOURNAL_STREAM. It then execs "$0", the program path given after the
    // script, with the argument Run. The program therefore inherits exactly the stream the
    // variable names.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec \"$0\" Run"),
                   programPath()});
    ASSERT_TRUE(process.waitForFinished(60000));
    // With one channel failing, the run must end with exit code 1.
    EXPECT_EQ(process.exitCode(), 1);
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // The journal dates each line itself: the program writes no date of its own there.
    static const QRegularExpression prefixed(QStringLiteral("^<[346]>"));
    static const QRegularExpression dated(QStringLiteral("^<[346]>[0-9]{4}-[0-9]{2}-[0-9]{2} "));
    for (const QString &line : lines) {
        EXPECT_TRUE(prefixed.match(line).hasMatch()) << line.toStdString();
        EXPECT_FALSE(dated.match(line).hasMatch()) << line.toStdString();
    }
    const auto hasLine = [&lines](const QString &prefix, const QString &text) {
        return lines.contains(prefix + text);
    };
    EXPECT_TRUE(hasLine(QStringLiteral("<3>"),
                        QStringLiteral("Erreur lors de la mise à jour du module Chamonix-Resa")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(hasLine(QStringLiteral("<3>"),
                        QStringLiteral("Erreur : CHAMONIX-RESA : HTTP/1.1 500 Internal Server Error")));
    EXPECT_TRUE(hasLine(QStringLiteral("<6>"), QStringLiteral("Fin de la mise à jour")));
}

} // namespace
