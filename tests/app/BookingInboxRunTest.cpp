#include "ShellTestSetup.h"

#include "bookings/BookingInbox.h"
#include "common/ChannelSettings.h"
#include "support/PromisedTime.h"
#include "support/TestApplication.h"
#include "support/TestProgram.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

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

} // namespace
