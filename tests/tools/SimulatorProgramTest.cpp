#include "RawHttp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using velmora::sim::testing::exchange;

namespace {

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

QByteArray post(const QByteArray &target, const QByteArray &body) {
    return "POST " + target + " HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

QByteArray bodyOf(const QByteArray &answer) {
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

TEST(SimulatorProgramTest, AnswersFromItsFolderRecordsRequestsAndStopsOnSigterm) {
    const QString program = QStringLiteral(VELMORA_BINARY_DIR "/tools/velmora-simulator");
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "velmora-simulator is not built";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir(folder.path()).mkpath("responses");
    QFile config(folder.filePath("responses/Php_Velmora.GetConfig.php"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<Velmora><Configurations/></Velmora>");
    config.close();
    QFile status(folder.filePath("responses/availpro_UpdateInventory.status"));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.write("503 Service Unavailable\n");
    status.close();
    QFile busy(folder.filePath("responses/availpro_UpdateInventory"));
    ASSERT_TRUE(busy.open(QIODevice::WriteOnly));
    busy.write("busy");
    busy.close();

    QProcess simulator;
    simulator.start(program, {"--port", "0", "--dir", folder.path()});
    ASSERT_TRUE(simulator.waitForStarted());
    ASSERT_TRUE(simulator.waitForReadyRead(10000));
    const QByteArray announced = simulator.readLine().trimmed();
    const quint16 port = readFile(folder.filePath("port")).trimmed().toUShort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(announced, "listening on http://127.0.0.1:" + QByteArray::number(port));

    EXPECT_EQ(bodyOf(exchange(port, "GET /Php/Velmora.GetConfig.php?ID=9&OWNER=a%20b HTTP/1.1\r\n\r\n")),
              "<Velmora><Configurations/></Velmora>");
    const QByteArray refused = exchange(port, post("/availpro/UpdateInventory", "<message/>"));
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << refused.toStdString();
    EXPECT_EQ(bodyOf(exchange(port, post("/chamonix-resa/GetBooking", "<message/>"))),
              "<message><bookings/></message>");

    const QDir received(folder.filePath("received"));
    EXPECT_EQ(received.entryList(QDir::Files, QDir::Name),
              (QStringList{"0001_Php_Velmora.GetConfig.php", "0001_Php_Velmora.GetConfig.php.query",
                           "0002_availpro_UpdateInventory", "0002_availpro_UpdateInventory.query",
                           "0003_chamonix-resa_GetBooking", "0003_chamonix-resa_GetBooking.query"}));
    EXPECT_EQ(readFile(received.filePath("0001_Php_Velmora.GetConfig.php.query")), "ID=9&OWNER=a%20b");
    EXPECT_EQ(readFile(received.filePath("0002_availpro_UpdateInventory")), "<message/>");

    simulator.terminate(); // SIGTERM
    ASSERT_TRUE(simulator.waitForFinished(10000));
    EXPECT_EQ(simulator.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(simulator.exitCode(), 0);
}

void writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// NAME.reserve switches NAME's GetBooking answers to the whole history while the simulator
// runs: what was answered before it counts.
TEST(SimulatorProgramTest, ReserveFileServesTheWholeHistory) {
    const QString program = QStringLiteral(VELMORA_BINARY_DIR "/tools/velmora-simulator");
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "velmora-simulator is not built";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir(folder.path()).mkpath("responses");
    const QString answer = folder.filePath("responses/availpro_GetBooking");
    const QByteArray first = R"(<booking id="A" action="Create"/>)";
    const QByteArray second = R"(<booking id="A" action="Modify"/>)";
    writeFile(answer, "<message><bookings>" + first + "</bookings></message>");

    QProcess simulator;
    simulator.start(program, {"--port", "0", "--dir", folder.path()});
    ASSERT_TRUE(simulator.waitForStarted());
    ASSERT_TRUE(simulator.waitForReadyRead(10000));
    const quint16 port = readFile(folder.filePath("port")).trimmed().toUShort();
    ASSERT_NE(port, 0);

    EXPECT_EQ(bodyOf(exchange(port, post("/availpro/GetBooking", "<message/>"))),
              "<message><bookings>" + first + "</bookings></message>");
    writeFile(answer, "<message><bookings>" + second + "</bookings></message>");
    writeFile(answer + ".reserve", "");
    EXPECT_EQ(bodyOf(exchange(port, post("/availpro/GetBooking", "<message/>"))),
              "<message><bookings>" + first + second + "</bookings></message>");

    simulator.terminate();
    ASSERT_TRUE(simulator.waitForFinished(10000));
    EXPECT_EQ(simulator.exitCode(), 0);
}

} // namespace
