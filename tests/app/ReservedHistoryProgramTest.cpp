#include "ShellTestSetup.h"

#include "common/ChannelSettings.h"
#include "support/TestApplication.h"
#include "support/TestProgram.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;

namespace {

// One version of a booking: for Y-1, a double room tonight.
QByteArray version(const char *id, const char *action, const char *modified, bool room) {
    const QString rooms = room
                              ? QStringLiteral(R"(<rooms><room id="DBL"><stays><stay date="%1" quantity="1" )"
                                               R"(unitPrice="90.00"/></stays></room></rooms>)")
                                    .arg(QDate::currentDate().toString(Qt::ISODate))
                              : QString();
    return QStringLiteral(
               R"(<booking id="%1" action="%2" totalAmount="90.00" paidAmount="0" origin="Partner" )"
               R"(lastModificationDate="%3">%4</booking>)")
        .arg(QLatin1String(id), QLatin1String(action), QLatin1String(modified), rooms)
        .toUtf8();
}

QByteArray answer(const QList<QByteArray> &versions) {
    return "<message><bookings hotelId=\"H1\">" + versions.join() + "</bookings></message>";
}

bool waitForOutput(QProcess &process, QString &output, const QString &text, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text) && timer.elapsed() < timeoutMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        output += QString::fromUtf8(process.readAllStandardOutput());
    }
    return output.contains(text);
}

// Each row as "reference action active", in identifier order.
QStringList rowsOf(const ShellSetup &setup) {
    return setup.selectOnHotel(
        QStringLiteral("select txtReferenceSejourInternet || ' ' || txtActionSejourInternet || ' ' || "
                       "bolActifSejourInternet from t_SejourInternet order by IdSejourInternet"));
}

// A channel without acknowledgements serves its whole history at every GetBooking. AvailPro
// first serves two creations, then their cancellation and modification, and from then on all
// four at every pull (the simulator re-serving); Chamonix-Resa serves one creation at every
// pull. Once a cycle has stored the history, two minutes of pulls every 15 s in reactive mode
// store, count, report and upload nothing.
TEST(ReservedHistoryProgram, AHistoryServedAtEveryPullIsStoredOnce) {
    ensureApplication();
    ChannelSimulator simulator;
    ShellSetup setup(simulator);
    setup.sqlOnHotel(QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, "
                                    "dtDebutValiditeChambre, dtFinValiditeChambre) values "
                                    "(1, '101', 'DBL', '2020-01-01 00:00:00', '2099-01-01 00:00:00')"));
    setup.sqlOnHotel(QStringLiteral("update t_Sequence set IdSequence = 1"));
    simulator.setReserving(true);
    const QString availPro = ChannelSimulator::getBookingPath(AvailProId);
    const QString chamonixResa = ChannelSimulator::getBookingPath(ChamonixResaId);
    simulator.queueResponses(availPro, {{200,
                                         {},
                                         answer({version("X-1", "Create", "2026-12-01T10:00:00", false),
                                                 version("Y-1", "Create", "2026-12-01T11:00:00", true)})}});
    simulator.setResponse(availPro, {200,
                                     {},
                                     answer({version("X-1", "Cancel", "2026-12-02T10:00:00", false),
                                             version("Y-1", "Modify", "2026-12-03T09:00:00", true)})});
    simulator.setResponse(chamonixResa,
                          {200, {}, answer({version("C-1", "Create", "2026-12-01T12:00:00", false)})});

    {
        QFile settings(setup.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        QByteArray text = settings.readAll();
        settings.close();
        text.replace("[FormModules]\n", "[FormModules]\ncbxAvailProTypeChambre_Text=Type1\n"
                                        "cbxChamonixResaTypeChambre_Text=Type1\n");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(text + "\n[Form]\nactState_Checked=True\ncbxReactive_Checked=True\n"
                              "edtReactiveDelay_Value=10\nedtReactivePullSeconds_Value=15\n");
    }
    QElapsedTimer sinceStart;
    sinceStart.start();
    QProcess process;
    QString output;
    startProgram(process, setup.folder, {QStringLiteral("Headless")});
    ASSERT_TRUE(waitForOutput(process, output, QStringLiteral("Mises à jour automatiques activées"), 30000))
        << output.toStdString() << process.readAllStandardError().toStdString();

    // The second pull stores the history's last two versions; the third starts once its cycle
    // is over.
    ASSERT_TRUE(simulator.waitForRequests(availPro, 3, 90000)) << output.toStdString();
    const QStringList stored = rowsOf(setup);
    ASSERT_EQ(stored.size(), 5) << stored.join('\n').toStdString();
    const qsizetype uploadsAvailPro =
        simulator.requests(ChannelSimulator::updateInventoryPath(AvailProId)).size();
    const qsizetype uploadsChamonixResa =
        simulator.requests(ChannelSimulator::updateInventoryPath(ChamonixResaId)).size();
    const qsizetype reports = simulator.requests(ChannelSimulator::reportPath()).size();
    // The first two pulls each stored something: each uploaded to both channels and reported.
    EXPECT_EQ(uploadsAvailPro, 2);
    EXPECT_EQ(uploadsChamonixResa, 2);
    EXPECT_EQ(reports, 2);
    // Every later answer is the whole history, in the order first served.
    const QList<QByteArray> history = simulator.history().versions(availPro);
    ASSERT_EQ(history.size(), 4);
    const char *const order[] = {R"(id="X-1" action="Create")", R"(id="Y-1" action="Create")",
                                 R"(id="X-1" action="Cancel")", R"(id="Y-1" action="Modify")"};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(history.at(i).contains(order[i])) << history.at(i).toStdString();

    const int pullsBefore = int(simulator.requests(availPro).size());
    // Two minutes, and four pulls at least after the snapshot (a loaded machine pulls later).
    const auto enoughPulls = [&] { return simulator.requests(availPro).size() >= pullsBefore + 4; };
    while ((sinceStart.elapsed() < 2 * 60 * 1000 || !enoughPulls()) && sinceStart.elapsed() < 4 * 60 * 1000 &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(500);
        output += QString::fromUtf8(process.readAllStandardOutput());
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    output += QString::fromUtf8(process.readAllStandardOutput());

    // At least four more pulls were served the whole history...
    EXPECT_GE(simulator.requests(availPro).size(), pullsBefore + 4) << output.toStdString();
    // ... and none stored, uploaded or reported anything.
    EXPECT_EQ(rowsOf(setup).join('\n').toStdString(), stored.join('\n').toStdString());
    EXPECT_EQ(simulator.requests(ChannelSimulator::updateInventoryPath(AvailProId)).size(), uploadsAvailPro);
    EXPECT_EQ(simulator.requests(ChannelSimulator::updateInventoryPath(ChamonixResaId)).size(),
              uploadsChamonixResa);
    EXPECT_EQ(simulator.requests(ChannelSimulator::reportPath()).size(), reports) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("Nouvelles réservations internet : envoi des disponibilités")), 2)
        << output.toStdString();
}

} // namespace
