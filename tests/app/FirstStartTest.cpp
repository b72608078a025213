// The first start on a new machine: a database made from the schema files, a database the
// program may not write, a maker's server that never answers, a desktop user without a data
// folder.
#include "support/TestApplication.h"
#include "support/TestDatabase.h"
#include "support/TestProgram.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The texts of the operation log, oldest first, read as the journal reads them.
QStringList logTexts(const QString &folder) {
    QStringList texts;
    const QString path = folder + QStringLiteral("/Log/Log.db");
    if (!QFile::exists(path))
        return texts;
    const QString name = QStringLiteral("first-start-log");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("select Texte from Log order by rowid")))
                while (query.next())
                    texts << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return texts;
}

void writeFile(const QString &path, const QByteArray &text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Settings naming a maker's server on this machine.
void useServer(const QString &folder, quint16 port) {
    writeFile(folder + QStringLiteral("/VelmoraTarvix.ini"),
              QStringLiteral("[Installation]\nCustomerId=C42\nOwner=Hotel\nServerURL=http://127.0.0.1:%1\n")
                  .arg(port)
                  .toUtf8());
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

const QString DownloadLine = QStringLiteral("Téléchargement de la configuration…");

TEST(FirstStart, DatabaseMadeFromTheSchemaFileIsAcceptedAtItsFirstStart) {
    for (const Engine engine : allEngines()) {
        if (engine != Engine::SQLite && !postgresConfigured())
            continue;
        SCOPED_TRACE(static_cast<int>(engine));
        const TestDatabase database(engine);
        const QString folder = makeTempFolder();
        ASSERT_TRUE(QFile::copy(database.configFile(), folder + QStringLiteral("/Database.ini")));
        const ProgramResult result = runProgram(folder, {QStringLiteral("Simulate")});
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_FALSE(result.standardError.contains(QStringLiteral("Veuillez redémarrer")))
            << result.standardError.toStdString();
        EXPECT_TRUE(result.standardOutput.contains(QStringLiteral("Fin de la mise à jour")))
            << result.standardOutput.toStdString();
    }
}

// The maker's server accepts the connection and never answers. The window's tray (here, off
// screen, the window itself) is there before the download, which the journal announces; the
// service writes the same line; a stop signal ends either within a second.
TEST(FirstStart, SilentConfigurationServerNeitherHidesTheTrayNorHoldsTheStop) {
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    for (const bool headless : {false, true}) {
        SCOPED_TRACE(headless ? "headless" : "window");
        const QString folder = createHotelDataFolder();
        useServer(folder, silent.serverPort());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QProcess process;
        QElapsedTimer sinceStart;
        sinceStart.start();
        startProgram(process, folder,
                     headless ? QStringList{QStringLiteral("Headless")}
                              : QStringList{QStringLiteral("Silent")});
        QString output;
        const auto announced = [&] {
            process.waitForReadyRead(50);
            output += QString::fromUtf8(process.readAllStandardOutput());
            return headless ? output.contains(DownloadLine) : logTexts(folder).contains(DownloadLine);
        };
        ASSERT_TRUE(waitFor(announced, 30000)) << output.toStdString();
        EXPECT_LE(sinceStart.elapsed(), 2000) << "the download was announced after the tray only that late";
        // The program's request has reached the server, which keeps it.
        ASSERT_TRUE(silent.waitForNewConnection(10000));
        ASSERT_EQ(process.state(), QProcess::Running);

        QElapsedTimer sinceStop;
        sinceStop.start();
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_LE(sinceStop.elapsed(), 1000);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QStringList texts = logTexts(folder);
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts.contains(
            QStringLiteral("Téléchargement de la configuration interrompu : arrêt du programme.")))
            << texts.join('\n').toStdString();
        EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Arret du programme Velmora Tarvix - Version ")));
        while (QTcpSocket *connection = silent.nextPendingConnection())
            delete connection;
    }
}

} // namespace
