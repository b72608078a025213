/*
 * Runs the built program as a separate process on prepared data folders and checks how it starts.
 * A headless start ends with exit code 2 and a French message on standard error when it needs
 * database maintenance or a calendar regeneration. A database that cannot be reached leaves the
 * folder as it was. Passwords are enciphered from standard input, the help lists the arguments,
 * and only one instance runs per first argument. Each test makes its own folder, and the local
 * sqlOnHotel edits the hotel database between runs to steer the next start.
 */
#include "common/PasswordCipher.h"
#include "support/TestApplication.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Opens a named SQLite connection to the folder's hotel database and asserts that one statement
// succeeds. The scope ends before removeDatabase, so no QSqlDatabase still uses the connection
// when it is removed.
void sqlOnHotel(const QString &folder, const QString &sql) {
    const QString name = QStringLiteral("edit-") + folder;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(hotelDatabasePath(folder));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
    }
    QSqlDatabase::removeDatabase(name);
}

QStringList folderContents(const QString &folder) {
    // Hidden entries are listed too, so a hidden file left behind by a run shows up in the
    // comparison.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(Startup, MaintenanceResultsEndTheHeadlessStartWithTheirMessage) {
    const QString folder = createHotelDataFolder();
    // With this VersionDb value the start refuses and asks for a migration, with exit code 2 and
    // the message on standard error.
    sqlOnHotel(folder, QStringLiteral(
                           "update t_Parametre set dblValeurParametre=27 where txtNomParametre='VersionDb'"));
    ProgramResult result = runProgram(folder, {QStringLiteral("Run")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.standardError.contains(
        QStringLiteral("Votre base de données correspond à une version plus ancienne de Velmora Tarvix.\n"
                       "Veuillez lancer au moins une fois Velmora pour migrer votre base de données.")))
        << result.standardError.toStdString();

    // With 28 the start gets past the version check. Emptying t_Sequence then makes it run the
    // synchronisation step, which also ends with code 2.
    sqlOnHotel(folder, QStringLiteral(
                           "update t_Parametre set dblValeurParametre=28 where txtNomParametre='VersionDb'"));
    sqlOnHotel(folder, QStringLiteral("delete from t_Sequence"));
    result = runProgram(folder, {QStringLiteral("Run")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral(
        "Votre base de données a nécessité une synchronisation. Veuillez redémarrer l'application.")))
        << result.standardError.toStdString();

    // The synchronisation holds: the next start passes the maintenance.
    result = runProgram(folder, {QStringLiteral("Simulate")});
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("synchronisation")))
        << result.standardError.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
}

TEST(Startup, CalendarQuestionIsAnsweredFromTheCommandLine) {
    const QString folder = createHotelDataFolder();
    // A calendar with a missing day must be regenerated.
    sqlOnHotel(folder, QStringLiteral("insert into t_Calendrier (dtDate) values ('2030-01-01 00:00:00')"));
    sqlOnHotel(folder, QStringLiteral("insert into t_Calendrier (dtDate) values ('2030-01-03 00:00:00')"));

    // Without RegenerateCalendar the question is answered No, and the start goes on to exit code
    // 0.
    ProgramResult result = runProgram(folder, {QStringLiteral("Simulate")});
    EXPECT_EQ(result.exitCode, 0) << "answered No, the start goes on: " << result.standardError.toStdString();

    // With RegenerateCalendar the start ends with code 2 after scheduling the regeneration. The
    // third run shows that the next start then passes.
    result = runProgram(folder, {QStringLiteral("Simulate"), QStringLiteral("RegenerateCalendar")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(
        result.standardError.contains(QStringLiteral("Le calendrier sera regénéré au prochain démarrage.")));

    result = runProgram(folder, {QStringLiteral("Simulate")});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
}

TEST(Startup, UnreachableDatabaseEndsWithTheDriverMessageAndCreatesNothing) {
    // Each case is a way to point Database.ini at a database that cannot be opened, with the
    // driver's text and the French sentence expected on standard error.
    struct Case {
        const char *name;
        QString iniLines;
        QString expectedMessage;
        const char *frenchSentence; // %1: the data folder
    };
    const std::vector<Case> cases{
        {"missing file", QStringLiteral("Database=\".\\Absent.db\""),
         QStringLiteral("unable to open database file"),
         "Impossible d'ouvrir la base de données %1/Absent.db : ce fichier n'existe pas (paramètre Database "
         "de "
         "%1/Database.ini)."},
        {"missing folder", QStringLiteral("Database=\"./Nowhere/Hotel.db\""),
         QStringLiteral("unable to open database file"),
         "Impossible d'ouvrir la base de données %1/Nowhere/Hotel.db : ce fichier n'existe pas (paramètre "
         "Database de %1/Database.ini)."},
        {"unreachable server",
         QStringLiteral("DriverName=PostgreSQL\r\nHostName=\"127.0.0.1:1\"\r\nSQLDatabase=hotel"),
         QStringLiteral("Connection refused"),
         "Impossible de se connecter à la base de données hotel sur le serveur 127.0.0.1 : vérifiez que le "
         "serveur "
         "est démarré et joignable, et les paramètres HostName, SQLDatabase, UserName et Password de "
         "%1/Database.ini."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder holding only Database.ini, so any other entry found
        // afterwards was made by the run.
        const QString folder = makeTempFolder();
        QFile ini(folder + QStringLiteral("/Database.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The lines end in CRLF under the section header from which the program reads its database
        // settings.
        ini.write(("[dtmDatabase: TcxPropertiesStoreComponent]\r\n" + c.iniLines + "\r\n").toUtf8());
        ini.close();
        const QStringList before = folderContents(folder);

        const ProgramResult result = runProgram(folder, {QStringLiteral("Run")});
        EXPECT_EQ(result.exitCode, 2);
        // A French sentence naming the database and what to check, then the driver's own text.
        const QString sentence = QString(c.frenchSentence).arg(folder);
        // The sentence must end a line. Searching the driver's message from `at` and getting a
        // position past `at` proves that it comes after the sentence.
        const qsizetype at = result.standardError.indexOf(sentence + QLatin1Char('\n'));
        EXPECT_NE(at, -1) << result.standardError.toStdString();
        EXPECT_GT(result.standardError.indexOf(c.expectedMessage, at), at)
            << result.standardError.toStdString();
        QStringList after = folderContents(folder);
        // Lock entries that can appear while the program runs are removed first. Everything else
        // must match the listing taken before the run.
        after.removeAll(QStringLiteral("VelmoraSetup")); // the product family's lock, held while running
        after.removeIf([](const QString &name) {
            return name.endsWith(QLatin1String(".lock")) || name.startsWith(QLatin1String("velmora-"));
        });
        EXPECT_EQ(after, before);
    }
}

TEST(Startup, StoredPasswordsComeFromStandardInput) {
    const QString folder = makeTempFolder();
    // The clear text mixes a non-ASCII letter, a semicolon and a backslash, so a change in
    // encoding or escaping on the way in or out fails the decipher check.
    const QString clear = QStringLiteral("Pâté;secret\\1");
    // The second argument is all lowercase, which also checks that argument names are matched
    // without regard to case. Each argument is paired with the key its output must decipher with.
    for (const auto &[argument, key] :
         {std::pair{QStringLiteral("EncipherPassword"), DatabasePasswordKey},
          std::pair{QStringLiteral("encipherchannelpassword"), ChannelPasswordKey}}) {
        // The password comes on standard input, ending in a newline. The enciphered text is
        // trimmed from standard output before deciphering.
        const ProgramResult result = runProgram(folder, {argument}, clear.toUtf8() + "\n");
        ASSERT_EQ(result.exitCode, 0);
        const QString stored = result.standardOutput.trimmed();
        EXPECT_FALSE(stored.contains(QStringLiteral("secret")));
        EXPECT_EQ(DecipherPassword(stored, key), clear);
    }
}

TEST(Startup, HelpListsTheArguments) {
    const ProgramResult result = runProgram(makeTempFolder(), {QStringLiteral("help")});
    EXPECT_EQ(result.exitCode, 0);
    for (const char *argument :
         {"Headless", "Run", "Simulate", "EncipherPassword", "EncipherChannelPassword", "RegenerateCalendar",
          "MultiInstance", "Silent", "Show", "Autostart", "db:", "Status:json"})
        EXPECT_TRUE(result.standardOutput.contains(QLatin1String(argument))) << argument;
}

TEST(Startup, OneInstancePerProgramAndFirstArgument) {
    const QString folder = createHotelDataFolder();
    QProcess first;
    startProgram(first, folder, {QStringLiteral("Headless")});
    // Without this pause the second start could come before the first has claimed its name, and
    // both would run.
    QThread::msleep(1500); // let the first instance take its name
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    // Same first argument (in any letter case): ends at once, silently.
    QElapsedTimer timer;
    timer.start();
    // 20000 ms is this run's time limit. The 10000 ms bound on the elapsed time shows that the
    // duplicate stops at once and is not left running until killed.
    ProgramResult second = runProgram(folder, {QStringLiteral("HEADLESS")}, {}, 20000);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Another first argument, or MultiInstance in any case: both run.
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("Silent"), QStringLiteral("Headless")},
          QStringList{QStringLiteral("Headless"), QStringLiteral("mULTIiNSTANCE")}}) {
        // Each of these argument lists must keep running beside the first instance: one with a
        // different first argument, and one with MultiInstance in mixed case.
        QProcess other;
        startProgram(other, folder, arguments);
        // A false result after 2500 ms means the process was still running, as required.
        EXPECT_FALSE(other.waitForFinished(2500))
            << "should keep running: " << arguments.join(' ').toStdString();
        other.terminate();
        other.waitForFinished(10000);
    }

    // The first instance must end on a termination request and report exit code 0.
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
}

} // namespace
