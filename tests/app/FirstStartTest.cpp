// The first start on a new machine: a database made from the schema files, a database the
// program may not write, a maker's server that never answers, a desktop user without a data
// folder.
#include "support/PromisedTime.h"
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

// A hotel database that belongs to another user than the one running the program, as after
// copying it with sudo: SQLite would open it read-only without a word, and the first write
// fail with "attempt to write a readonly database". As root, whom permission bits do not stop,
// the program runs as nobody.
TEST(FirstStart, ReadOnlyDatabaseIsNamedWithItsOwnerAndMode) {
    const bool root = ::geteuid() == 0;
    const QString folder = createHotelDataFolder();
    const QString database = hotelDatabasePath(folder);
    const QString config = folder + QStringLiteral("/Database.ini");
    // The locks go elsewhere: the data folder is writable or not, as the case says.
    const QString runtime = makeTempFolder();
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0777), 0);
    const QString owner = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    const QString user = root ? QStringLiteral("nobody") : owner;

    const struct {
        const char *name;
        mode_t file;
        mode_t folder;
        const char *mode; // as the message writes the one that stops the program
        QString words;    // the message's first words, up to the owner
    } cases[] = {
        {"a file the user may not write", root ? 0644u : 0444u, 0777, root ? "0644" : "0444",
         QStringLiteral("La base de données %1 est en lecture seule pour l'utilisateur %2, qui exécute le "
                        "programme : le fichier appartient à %3 ")
             .arg(database, user, owner)},
        {"a folder the user may not write", 0666, root ? 0755u : 0555u, root ? "0755" : "0555",
         QStringLiteral("Le dossier %1, qui contient la base de données %2, est en lecture seule pour "
                        "l'utilisateur %3, qui exécute le programme : il appartient à %4 ")
             .arg(folder, database, user, owner)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), c.file), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folder), 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_DATA_DIR"), folder);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("TMPDIR"), runtime);
        QProcess process;
        process.setProcessEnvironment(environment);
        if (root)
            process.start(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                           QStringLiteral("--clear-groups"), programPath(), QStringLiteral("Run")});
        else
            process.start(programPath(), {QStringLiteral("Run")});
        ASSERT_TRUE(process.waitForFinished(60000));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), 2) << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.words)) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral(", mode %1. ").arg(QLatin1String(c.mode))))
            << errors.toStdString();
        if (root) {
            EXPECT_TRUE(errors.contains(QStringLiteral("(groupe root)"))) << errors.toStdString();
        }
        // A user who is not the service's: the advice is the group's, never "chown" to the user.
        EXPECT_TRUE(errors.contains(QStringLiteral("sudo chmod g+rw"))) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("chown"))) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("(paramètre Database de %1).").arg(config)))
            << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("readonly"))) << errors.toStdString();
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
        EXPECT_LE(sinceStart.elapsed(), promisedMs(2000))
            << "the download was announced after the tray only that late";
        // The program's request has reached the server, which keeps it.
        ASSERT_TRUE(silent.waitForNewConnection(10000));
        ASSERT_EQ(process.state(), QProcess::Running);

        QElapsedTimer sinceStop;
        sinceStop.start();
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_LE(sinceStop.elapsed(), promisedMs(1000));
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

// The desktop's autostart entry runs for every user: one without a data folder gets one line on
// standard error and no window (no display is offered: a window would end with code 2).
TEST(FirstStart, AutostartWithoutADataFolderEndsAtOnce) {
    const QString home = makeTempFolder();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("VELMORA_DATA_DIR"), home + QStringLiteral("/Velmora"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(programPath(), {QStringLiteral("Silent"), QStringLiteral("Autostart")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              QStringLiteral("Velmora Tarvix : démarrage automatique sans effet, aucun dossier de données "
                             "(Database.ini absent de : %1/Velmora).\n")
                  .arg(home));
}

} // namespace
