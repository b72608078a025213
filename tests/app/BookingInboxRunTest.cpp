#include "ShellTestSetup.h"

#include "bookings/BookingInbox.h"
#include "common/ChannelSettings.h"
#include "support/PromisedTime.h"
#include "support/TestApplication.h"
#include "support/TestProgram.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;

namespace {

const QByteArray NoBookings = "<message><bookings hotelId=\"H1\"/></message>";

// A GetBooking answer of these versions, modified today: no purge of the runs takes them.
QByteArray todaysAnswer(const QList<QPair<QString, QString>> &idsAndActions) {
    return ShellSetup::bookings(idsAndActions)
        .replace("2024-05-01T10:00:00",
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8());
}

// The texts of the log lines the program mirrors on standard output, their date dropped.
QStringList inboxRunTexts(const QString &output) {
    static const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)$"));
    QStringList texts;
    for (const QString &text : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const QRegularExpressionMatch match = line.match(text); match.hasMatch())
            texts << match.captured(1);
    return texts;
}

void editSettings(const ShellSetup &setup, const QRegularExpression &line, const QString &replacement) {
    QFile file(setup.settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    ASSERT_TRUE(text.contains(line));
    text.replace(line, replacement);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

QString inboxOf(const ShellSetup &setup) {
    return setup.folder + QStringLiteral("/Inbox");
}

QStringList availProAnswers(const ShellSetup &setup) {
    return QDir(inboxOf(setup)).entryList({AvailProId + QStringLiteral("-*.xml")}, QDir::Files);
}

// An answer that AvailPro served, left in the inbox by a run that ended before it was stored, is
// stored first by the next real run, whatever AvailPro's settings are now: the bookings are real,
// and the channel was set when it served them.
TEST(BookingInboxRun, AnswerLeftInTheInboxIsStoredByTheNextRunWhateverItsChannelsSettings) {
    ensureApplication();
    struct Case {
        const char *name;
        QString line; // the settings line changed, and what it becomes
        QString replacement;
        bool availProActive; // in the maker's configuration
        int exitCode;
        QString error;
    };
    const Case cases[] = {
        {"unticked", "cbxAvailPro_Checked=True", "cbxAvailPro_Checked=False", true, 0, {}},
        {"without its GetBooking address", "AvailPro_GetBookingURL=[^\n]*", "AvailPro_GetBookingURL=", true,
         1, "Erreur : AVAILPRO : URL GetBooking non définie."},
        {"deactivated by the configuration", {}, {}, false, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChannelSimulator simulator;
        ShellSetup setup(simulator);
        simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), {200, {}, NoBookings});
        simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), {200, {}, NoBookings});
        simulator.setResponse(ChannelSimulator::configPath(),
                              {200, {}, ShellSetup::configuration(true, c.availProActive)});
        if (!c.line.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(editSettings(setup, QRegularExpression(c.line), c.replacement));
        }
        BookingInbox(inboxOf(setup))
            .put(AvailProId, todaysAnswer({{"W1", "Create"}, {"W1", "Modify"}, {"W2", "Create"}}));

        const ProgramResult result = runProgram(setup.folder, {QStringLiteral("Run")});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.standardOutput.toStdString();
        EXPECT_EQ(setup.selectOnHotel(QStringLiteral(
                      "select txtReferenceSejourInternet || ':' || txtActionSejourInternet || ':' || "
                      "bolActifSejourInternet from t_SejourInternet order by IdSejourInternet")),
                  (QStringList{"W1:Create:0", "W1:Create:1", "W2:Create:1"}));
        EXPECT_EQ(QDir(inboxOf(setup)).entryList(QDir::Files), QStringList());
        const QStringList texts = inboxRunTexts(result.standardOutput);
        EXPECT_TRUE(
            texts.contains(QStringLiteral("AVAILPRO : reprise d'une réponse GetBooking restée en attente.")))
            << result.standardOutput.toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("AVAILPRO : 3 réservation(s) récupérée(s).")));
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(texts.contains(c.error)) << result.standardOutput.toStdString();
        }
        // Stored before the channel's own work, which may not come.
        EXPECT_LT(
            texts.indexOf(QStringLiteral("AVAILPRO : reprise d'une réponse GetBooking restée en attente.")),
            texts.indexOf(QStringLiteral("Début de la mise à jour du module Chamonix-Resa")));
    }
}

// A simulation stores nothing: the answer waits, nothing says it was stored, and the next real
// run stores it.
TEST(BookingInboxRun, SimulationLeavesTheAnswerWaiting) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), {200, {}, NoBookings});
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), {200, {}, NoBookings});
    BookingInbox(inboxOf(setup)).put(AvailProId, todaysAnswer({{"W1", "Create"}}));

    ProgramResult result = runProgram(setup.folder, {QStringLiteral("Simulate")});
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput.toStdString();
    EXPECT_EQ(setup.selectOnHotel(QStringLiteral("select count(*) from t_SejourInternet")), QStringList{"0"});
    EXPECT_EQ(availProAnswers(setup).size(), 1);
    EXPECT_EQ(inboxRunTexts(result.standardOutput).filter(QStringLiteral("réservation")),
              (QStringList{"CHAMONIX-RESA : début de récupération des réservations (simulation).",
                           "CHAMONIX-RESA : fin de récupération des réservations (simulation).",
                           "AVAILPRO : début de récupération des réservations (simulation).",
                           "AVAILPRO : fin de récupération des réservations (simulation)."}))
        << result.standardOutput.toStdString();

    result = runProgram(setup.folder, {QStringLiteral("Run")});
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput.toStdString();
    EXPECT_EQ(setup.selectOnHotel(QStringLiteral("select count(*) from t_SejourInternet")), QStringList{"1"});
    EXPECT_EQ(QDir(inboxOf(setup)).entryList(QDir::Files), QStringList());
}

// A service stop while the program stores an answer of 4,000 bookings: the program ends within a
// second, as a stopped run, the rest of the answer kept in the inbox; the next run stores the
// rest, each version once. The answer holds four versions of each of 1,000 bookings, in four
// passes over them: created, modified, cancelled, and the first version served again, which is
// not stored again.
TEST(BookingInboxRun, StopWhileStoringEndsWithinASecondAndTheNextRunStoresTheRestOnce) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), {200, {}, NoBookings});
    QList<QPair<QString, QString>> bookings;
    for (const char *action : {"Create", "Modify", "Cancel", "Create"})
        for (int i = 0; i < 1000; ++i)
            bookings.append({QStringLiteral("T%1").arg(i), QString::fromLatin1(action)});
    const QString path = ChannelSimulator::getBookingPath(AvailProId);
    simulator.queueResponses(path, {{200, {}, todaysAnswer(bookings)}});
    simulator.setResponse(path, {200, {}, NoBookings});

    QProcess process;
    startProgram(process, setup.folder, {QStringLiteral("Run")});
    QElapsedTimer waited;
    waited.start();
    const QString count = QStringLiteral("select count(*) from t_SejourInternet");
    // Once some bookings have their second version committed.
    while (process.state() == QProcess::Running && waited.elapsed() < 60000 &&
           (availProAnswers(setup).isEmpty() || setup.selectOnHotel(count).value(0).toInt() < 1250))
        QThread::msleep(5);
    ASSERT_EQ(process.state(), QProcess::Running);
    QElapsedTimer sinceStop;
    sinceStop.start();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    // The one bound that the service's stop is promised.
    EXPECT_LE(sinceStop.elapsed(), promisedMs(1000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QStringList texts = inboxRunTexts(output);
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "AVAILPRO : arrêt demandé, réservations restantes gardées pour la prochaine mise à jour.")))
        << output.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Mise à jour interrompue à la demande de l'utilisateur")));
    EXPECT_EQ(availProAnswers(setup).size(), 1);
    EXPECT_LT(setup.selectOnHotel(count).value(0).toInt(), 3000);

    const ProgramResult next = runProgram(setup.folder, {QStringLiteral("Run")});
    EXPECT_EQ(next.exitCode, 0) << next.standardOutput.toStdString();
    EXPECT_EQ(setup.selectOnHotel(count), QStringList{"3000"});
    // Each booking three rows, none of them active: its last version is the cancellation.
    EXPECT_EQ(setup.selectOnHotel(QStringLiteral(
                  "select count(*) from (select txtReferenceSejourInternet from t_SejourInternet group by "
                  "txtReferenceSejourInternet having count(*) = 3 and sum(bolActifSejourInternet) = 0)")),
              QStringList{"1000"});
    EXPECT_EQ(QDir(inboxOf(setup)).entryList(QDir::Files), QStringList());
}

// An inbox that cannot keep the answers costs no booking: the run stores them with its warning,
// and Status says WARNING until the inbox works again. Read-only: the folder is another account's
// (the program runs as the service's own account: root would write anywhere). A link in the
// inbox's place is refused, its target left as it was.
TEST(BookingInboxRun, InboxThatCannotKeepTheAnswersCostsNoBookingAndStatusWarnsUntilItWorks) {
    ensureApplication();
    constexpr uid_t Service = 64721;
    struct Case {
        const char *name;
        enum { PlainFile, ReadOnly, Link } inbox;
        QString reason; // a pattern; %1: the inbox
    };
    const Case cases[] = {
        {"a plain file in its place", Case::PlainFile,
         "Impossible d'ouvrir le dossier %1 : ce n'est pas un dossier"},
        {"read-only", Case::ReadOnly, "Impossible de protéger le dossier %1 : [^)]+"},
        {"a link to another folder", Case::Link,
         "Impossible d'ouvrir le dossier %1 : lien symbolique refusé"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChannelSimulator simulator;
        ShellSetup setup(simulator);
        const QString inbox = inboxOf(setup);
        const QString target = setup.folder + QStringLiteral("/elsewhere");
        if (c.inbox == Case::ReadOnly) {
            if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv")))
                continue; // needs root, to run the program under another account
            // Everything the service's, but the inbox: root's, readable and not writable by others.
            QStringList files{setup.folder};
            for (QDirIterator it(setup.folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                 QDirIterator::Subdirectories);
                 it.hasNext();)
                files << it.next();
            for (const QString &file : files)
                ASSERT_EQ(::chown(QFile::encodeName(file).constData(), Service, Service), 0);
            QFileInfo parent(QFileInfo(setup.folder).absolutePath());
            if (!(parent.permissions() & QFileDevice::ExeOther))
                continue; // the temporary folders' parent cannot be crossed by other accounts
            ASSERT_TRUE(QDir().mkdir(inbox));
            ASSERT_EQ(::chmod(QFile::encodeName(inbox).constData(), 0555), 0);
        } else if (c.inbox == Case::PlainFile) {
            QFile plain(inbox);
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QDir().mkdir(target));
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
            ASSERT_TRUE(QFile::link(target, inbox));
        }
        const auto program = [&](const QString &command) {
            return c.inbox == Case::ReadOnly ? runProgramAs(Service, Service, setup.folder, {command})
                                             : runProgram(setup.folder, {command});
        };
        const auto run = [&] { return program(QStringLiteral("Run")); };
        // The first line of "Status".
        const auto statusLine = [&] {
            return program(QStringLiteral("Status")).standardOutput.section(QLatin1Char('\n'), 0, 0);
        };
        simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), {200, {}, NoBookings});
        const QString path = ChannelSimulator::getBookingPath(AvailProId);
        simulator.queueResponses(path, {{200, {}, todaysAnswer({{"W1", "Create"}, {"W2", "Create"}})}});
        simulator.setResponse(path, {200, {}, NoBookings});

        ProgramResult result = run();
        EXPECT_EQ(result.exitCode, 0)
            << result.standardOutput.toStdString() << result.standardError.toStdString();
        EXPECT_EQ(setup.selectOnHotel(QStringLiteral("select txtReferenceSejourInternet || ':' || "
                                                     "bolActifSejourInternet from t_SejourInternet order by "
                                                     "txtReferenceSejourInternet")),
                  (QStringList{"W1:1", "W2:1"}));
        const QStringList warnings =
            inboxRunTexts(result.standardOutput).filter(QStringLiteral("non conservée"));
        ASSERT_EQ(warnings.size(), 1) << result.standardOutput.toStdString();
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("^AVAILPRO : réponse GetBooking non conservée dans le dossier %1 \\(")
                            .arg(QRegularExpression::escape(inbox)) +
                        c.reason.arg(QRegularExpression::escape(inbox)) +
                        QStringLiteral("\\), ses réservations sont enregistrées sans copie de secours\\.$"))
                        .match(warnings.first())
                        .hasMatch())
            << warnings.first().toStdString();
        const QString warned = statusLine();
        EXPECT_TRUE(warned.startsWith(
            QStringLiteral("VELMORA WARNING - réponses GetBooking non conservées depuis le ")))
            << warned.toStdString();
        if (c.inbox == Case::Link) {
            EXPECT_EQ(
                QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                QStringList());
            EXPECT_EQ(QFile::permissions(target) & 0x0777, QFileDevice::Permissions(0x0755));
        }

        // The inbox repaired: the next run, with nothing to keep, finds it working.
        if (c.inbox == Case::ReadOnly) {
            ASSERT_TRUE(QDir().rmdir(inbox));
        } else {
            ASSERT_TRUE(QFile::remove(inbox));
        }
        result = run();
        EXPECT_EQ(result.exitCode, 0) << result.standardOutput.toStdString();
        EXPECT_EQ(statusLine().section(QStringLiteral(" | "), 0, 0),
                  QStringLiteral("VELMORA OK - 2 canaux à jour"));
    }
}

// A waiting answer that fails when stored again is set aside with its error line, and the
// channel is asked in the same run: what it serves is stored.
TEST(BookingInboxRun, WaitingAnswerThatFailsIsSetAsideAndTheChannelIsAskedInTheSameRun) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), {200, {}, NoBookings});
    const QString path = ChannelSimulator::getBookingPath(AvailProId);
    simulator.setResponse(path, {200, {}, todaysAnswer({{"N1", "Create"}})});
    const QString damaged = BookingInbox(inboxOf(setup)).put(AvailProId, "<message><bookings><booking");

    const ProgramResult result = runProgram(setup.folder, {QStringLiteral("Run")});
    EXPECT_EQ(result.exitCode, 1) << result.standardOutput.toStdString();
    EXPECT_EQ(setup.selectOnHotel(QStringLiteral("select txtReferenceSejourInternet from t_SejourInternet")),
              QStringList{"N1"});
    EXPECT_EQ(simulator.requests(path).size(), 1);
    const QString aside =
        QStringLiteral("AVAILPRO : réponse GetBooking en attente illisible, mise de côté (%1.illisible) : ")
            .arg(damaged);
    const QStringList texts = inboxRunTexts(result.standardOutput);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [&aside](const QString &text) { return text.startsWith(aside); }),
              1)
        << result.standardOutput.toStdString();
    EXPECT_EQ(
        texts.filter(QStringLiteral("Erreur : AVAILPRO : réponse GetBooking en attente illisible")).size(),
        1);
    EXPECT_TRUE(texts.contains(QStringLiteral("AVAILPRO : 1 réservation(s) récupérée(s).")));
    EXPECT_EQ(QDir(inboxOf(setup)).entryList(QDir::Files),
              QStringList{QFileInfo(damaged).fileName() + ".illisible"});
}

// A service stop while the program stores again, from its start, a waiting answer of 4,000
// bookings whose progress is void ("0 -1", which once crashed every start): the program ends
// within a second, and the next run stores the rest, each version once.
TEST(BookingInboxRun, StopDuringTheReplayOfAnAnswerWithAVoidProgressEndsWithinASecond) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), {200, {}, NoBookings});
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), {200, {}, NoBookings});
    QList<QPair<QString, QString>> bookings;
    for (const char *action : {"Create", "Modify", "Cancel", "Create"})
        for (int i = 0; i < 1000; ++i)
            bookings.append({QStringLiteral("T%1").arg(i), QString::fromLatin1(action)});
    const QString file = BookingInbox(inboxOf(setup)).put(AvailProId, todaysAnswer(bookings));
    QFile progress(AnswerProgress::fileOf(file));
    ASSERT_TRUE(progress.open(QIODevice::WriteOnly));
    progress.write("0 -1\n");
    progress.close();

    QProcess process;
    startProgram(process, setup.folder, {QStringLiteral("Run")});
    QElapsedTimer waited;
    waited.start();
    const QString count = QStringLiteral("select count(*) from t_SejourInternet");
    while (process.state() == QProcess::Running && waited.elapsed() < 60000 &&
           setup.selectOnHotel(count).value(0).toInt() < 1250)
        QThread::msleep(5);
    ASSERT_EQ(process.state(), QProcess::Running);
    QElapsedTimer sinceStop;
    sinceStop.start();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_LE(sinceStop.elapsed(), promisedMs(1000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    const QStringList texts = inboxRunTexts(QString::fromUtf8(process.readAllStandardOutput()));
    EXPECT_TRUE(
        texts.contains(QStringLiteral("AVAILPRO : avancement de la réponse en attente %1 inutilisable "
                                      "(ligne 1 : positions inversées ou négatives), reprise depuis son "
                                      "début.")
                           .arg(file)))
        << texts.join('\n').toStdString();
    EXPECT_LT(setup.selectOnHotel(count).value(0).toInt(), 3000);

    const ProgramResult next = runProgram(setup.folder, {QStringLiteral("Run")});
    EXPECT_EQ(next.exitCode, 0) << next.standardOutput.toStdString();
    // The last Create is the first one served again: known, so three versions each, none active.
    EXPECT_EQ(setup.selectOnHotel(count), QStringList{"3000"});
    EXPECT_EQ(setup.selectOnHotel(QStringLiteral(
                  "select count(*) from (select txtReferenceSejourInternet from t_SejourInternet group by "
                  "txtReferenceSejourInternet having count(*) = 3 and sum(bolActifSejourInternet) = 0)")),
              QStringList{"1000"});
    EXPECT_EQ(QDir(inboxOf(setup)).entryList(QDir::Files), QStringList());
}

} // namespace
