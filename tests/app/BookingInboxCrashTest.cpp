#include "ShellTestSetup.h"

#include "common/ChannelSettings.h"
#include "support/TestApplication.h"
#include "support/TestProgram.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <random>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;

namespace {

// A channel that serves each booking once: the program killed (SIGKILL) at a random moment while
// it stores an answer of 2,000 bookings, in 10 rounds. After each round the next run holds every
// booking of the answer exactly once, and the inbox is empty. The answer holds five versions of
// each of 400 bookings, in five passes over them (each booking's versions in different groups of
// the store): created, modified, cancelled, then its first two versions served again, which are
// not stored again.
TEST(BookingInboxCrash, EveryBookingIsStoredOnceWhateverTheMomentOfTheKill) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    const QByteArray none = "<message><bookings hotelId=\"H1\"/></message>";
    const QString path = ChannelSimulator::getBookingPath(AvailProId);
    simulator.setResponse(path, {200, {}, none});
    simulator.setResponse(ChannelSimulator::getBookingPath(ChamonixResaId), {200, {}, none});
    const QDir inbox(setup.folder + QStringLiteral("/Inbox"));
    const QStringList answers{AvailProId + QStringLiteral("-*.xml")};

    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    int killedWhileStoring = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        QList<QPair<QString, QString>> bookings;
        for (const char *action : {"Create", "Modify", "Cancel", "Create", "Modify"})
            for (int i = 0; i < 400; ++i)
                bookings.append({QStringLiteral("K%1-%2").arg(round).arg(i), QString::fromLatin1(action)});
        // Modified today: the next run's purge of old inactive versions takes none of them.
        const QByteArray today =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8();
        simulator.queueResponses(
            path, {{200, {}, ShellSetup::bookings(bookings).replace("2024-05-01T10:00:00", today)}});

        QProcess process;
        startProgram(process, setup.folder, {QStringLiteral("Run")});
        // The storing starts once the answer is on disk; the kill comes once a random number of
        // bookings is stored, plus a random moment.
        const QString like =
            QStringLiteral(" from t_SejourInternet where txtReferenceSejourInternet like 'K%1-%'").arg(round);
        const int target = std::uniform_int_distribution<int>(0, 1199)(random);
        QElapsedTimer waited;
        waited.start();
        while (inbox.entryList(answers, QDir::Files).isEmpty() && process.state() == QProcess::Running &&
               waited.elapsed() < 60000)
            QThread::msleep(2);
        while (process.state() == QProcess::Running && waited.elapsed() < 60000 &&
               setup.selectOnHotel(QStringLiteral("select count(*)") + like).value(0).toInt() < target)
            QThread::msleep(2);
        QThread::msleep(static_cast<unsigned long>(std::uniform_int_distribution<int>(0, 60)(random)));
        if (process.state() == QProcess::Running)
            process.kill();
        ASSERT_TRUE(process.waitForFinished(30000));
        // The answer still in the inbox: the kill came before all of it was stored.
        if (!inbox.entryList(answers, QDir::Files).isEmpty())
            ++killedWhileStoring;

        const ProgramResult next = runProgram(setup.folder, {QStringLiteral("Run")});
        EXPECT_EQ(next.exitCode, 0) << next.standardError.toStdString();
        EXPECT_EQ(setup.selectOnHotel(QStringLiteral("select count(*)") + like), QStringList{"1200"});
        // Each booking three rows, none of them active: its last version is the cancellation.
        EXPECT_EQ(setup.selectOnHotel(
                      QStringLiteral("select count(*) from (select txtReferenceSejourInternet") + like +
                      QStringLiteral(" group by txtReferenceSejourInternet having "
                                     "count(*) = 3 and sum(bolActifSejourInternet) = 0)")),
                  QStringList{"400"});
        EXPECT_EQ(inbox.entryList(answers, QDir::Files), QStringList());
    }
    // Most kills must fall while storing, or the test shows nothing.
    EXPECT_GE(killedWhileStoring, 5);
}

} // namespace
