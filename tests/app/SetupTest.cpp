// "Setup" driven through standard input, as a script would, from an empty folder to the first
// update; and each kind of wrong answer, refused before anything is written.
#include "ShellTestSetup.h"
#include "app/Engine.h"
#include "app/EngineThread.h"
#include "app/SetupCommand.h"
#include "app/SetupModel.h"
#include "app/StartupSequence.h"
#include "app/window/SetupAssistant.h"
#include "app/window/TfrmMain.h"
#include "channels/TdtmMain.h"
#include "common/DataFolder.h"
#include "common/FrontEnd.h"
#include "common/PasswordCipher.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"
#include "support/TestProgram.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using sim::ChannelSimulator;

namespace setup_test {

// The mode bits of a file, as "ls" shows them in octal.
int modeOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// The maker's server knows customer C42 only: its configuration activates both channels and
// gives their accounts on the simulator, after `delayMs`; C77 gets only the configuration common
// to all, which activates nothing; any other customer gets a 404.
void serveConfiguration(ChannelSimulator &simulator, int delayMs = 0) {
    QByteArray properties;
    for (const auto &[prefix, path] :
         {std::pair{"Chamonix-Resa", "chamonix-resa"}, std::pair{"AvailPro", "availpro"}})
        properties +=
            QStringLiteral("<Property Key=\"%1_Activated\" Value=\"True\"/>"
                           "<Property Key=\"%1_UserName\" Value=\"user\"/>"
                           "<Property Key=\"%1_Password\" Value=\"%2\"/>"
                           "<Property Key=\"%1_HotelId\" Value=\"H1\"/>"
                           "<Property Key=\"%1_UpdateInventoryURL\" Value=\"%3\"/>"
                           "<Property Key=\"%1_GetBookingURL\" Value=\"%4\"/>")
                .arg(QLatin1String(prefix), encipherPassword(QStringLiteral("pass"), ChannelPasswordKey),
                     simulator.url(QStringLiteral("/%1/UpdateInventory").arg(QLatin1String(path))),
                     simulator.url(QStringLiteral("/%1/GetBooking").arg(QLatin1String(path))))
                .toUtf8();
    const QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Velmora><Configurations>"
                                "<Configuration Id=\"C42\"><Properties>" +
                                properties + "</Properties></Configuration></Configurations></Velmora>";
    simulator.setResponder(
        [document, delayMs](const sim::RecordedRequest &request) -> std::optional<sim::SimulatedResponse> {
            if (request.path != ChannelSimulator::configPath())
                return std::nullopt;
            // C77: the configuration common to every customer, none of its own, no channel.
            if (request.query.startsWith(QLatin1String("ID=C77&")))
                return sim::SimulatedResponse{
                    200,
                    {},
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Velmora><Configurations>"
                    "<Configuration Id=\"DEFAULT\"><Properties/></Configuration>"
                    "</Configurations></Velmora>"};
            if (!request.query.startsWith(QLatin1String("ID=C42&")))
                return sim::SimulatedResponse{404, {}, "inconnu"};
            sim::SimulatedResponse response{200, {}, document};
            response.delayMs = delayMs;
            return response;
        });
}

// A hotel made from the schema files, with three rooms in the first room-type column only, typed
// in by hand: their identifiers are past the identifier sequence, which the first start repairs
// and then asks for a new start.
QString hotelWithRooms() {
    const QString hotel = createHotelDataFolder();
    QFile::remove(hotel + QStringLiteral("/Database.ini"));
    const QString name = QStringLiteral("setup-rooms");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(hotelDatabasePath(hotel));
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral(
            "insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, dtDebutValiditeChambre, "
            "dtFinValiditeChambre) values (1, '101', 'DBL', '2000-01-01 00:00:00', '2100-01-01 00:00:00'), "
            "(2, '102', 'DBL', '2000-01-01 00:00:00', '2100-01-01 00:00:00'), "
            "(3, '103', 'TWN', '2000-01-01 00:00:00', '2100-01-01 00:00:00')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return hotel;
}

QByteArray answers(const ChannelSimulator &simulator, const QString &database, const QByteArray &extra = {}) {
    return "engine=sqlite\ndatabase=" + database.toUtf8() +
           "\ncustomer=C42\nowner=Hôtel du Lac\nserver=" + simulator.baseUrl().toUtf8() + "\n" + extra;
}

// The maker's server on the simulator and a hotel with rooms: what each set-up here answers.
struct SetupScene {
    SetupScene() { serveConfiguration(simulator); }
    ChannelSimulator simulator;
    const QString hotel = hotelWithRooms();
};

// A data folder still to make, in a place of its own: the set-up creates it.
QString folderToMake() {
    return makeTempFolder() + QStringLiteral("/hotel");
}

// The page's test, clicked and waited for (it runs beside the window); its outcome's text. A test
// the page started by itself is waited for instead, and run again when a field changed since.
QString testPage(SetupPage &page) {
    page.findChild<QPushButton *>(QStringLiteral("btnTest"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.testing(); }, 120000));
    return page.result()->text();
}

// The program started on `folder` as its data folder.
void onDataFolder(QProcess &process, const QString &folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_DATA_DIR"), folder);
    process.setProcessEnvironment(environment);
}

TEST(SetupCommand, FromAnEmptyFolderToStatusOk) {
    const SetupScene scene;
    const QString folder = folderToMake();
    const ProgramResult result =
        runProgram(QFileInfo(folder).path(), {QStringLiteral("Setup:") + folder},
                   answers(scene.simulator, hotelDatabasePath(scene.hotel), "minutes=20\n"));
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput.toStdString()
                                  << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(QStringLiteral("Type1 : DBL 2, TWN 1\nType2 : aucun type\n")))
        << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(QStringLiteral("Canaux activés : Chamonix-Resa, AvailPro\n")))
        << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(
        QStringLiteral("AvailPro, à partir du %1 : DBL 2 2 2 2 2 2 2 ; TWN 1 1 1 1 1 1 1\n")
            .arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")))))
        << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(QStringLiteral("\nVELMORA OK - ")))
        << result.standardOutput.toStdString();

    EXPECT_EQ(modeOf(folder), 0750);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Database.ini")), 0640);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/VelmoraTarvix.ini")), 0600);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Log/Log.db")), 0640);
    QFile settings(folder + QStringLiteral("/VelmoraTarvix.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(settings.readAll());
    for (const QString &line :
         {QStringLiteral("CustomerId=C42\n"), QStringLiteral("cmbFrequency_ItemIndex=0\n"),
          QStringLiteral("edtValue_Value=20\n"), QStringLiteral("cbxReactive_Checked=True\n"),
          QStringLiteral("cbxAvailProTypeChambre_Text=Type1\n"),
          QStringLiteral("edtAvailProNbJour_Value=365\n")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();

    const ProgramResult status = runProgram(folder, {QStringLiteral("Status")});
    EXPECT_EQ(status.exitCode, 0) << status.standardOutput.toStdString();
}

// A channel's answer may end with the rooms kept back from it: the check says it, the first
// update's simulation shows it (two DBL and one TWN free: one DBL and no TWN to AvailPro) and the
// key is written in the channels' section; a channel answered without it gets 0.
TEST(SetupCommand, RoomsKeptBackAreCheckedShownAndWritten) {
    const SetupScene scene;
    const QString folder = folderToMake();
    const ProgramResult result =
        runProgram(QFileInfo(folder).path(), {QStringLiteral("Setup:") + folder},
                   answers(scene.simulator, hotelDatabasePath(scene.hotel),
                           "channel=AvailPro:Type1:30:1:1\nchannel=Chamonix-Resa:Type1:30:1\n"));
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput.toStdString()
                                  << result.standardError.toStdString();
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    for (const QString &line :
         {QStringLiteral(", 30 jours, optimisé, 1 chambre(s) gardée(s) par type et nuit\n"),
          QStringLiteral("AvailPro, à partir du %1 : DBL 1 1 1 1 1 1 1 ; TWN 0 0 0 0 0 0 0\n").arg(today),
          QStringLiteral("Chamonix-Resa, à partir du %1 : DBL 2 2 2 2 2 2 2 ; TWN 1 1 1 1 1 1 1\n")
              .arg(today)})
        EXPECT_TRUE(result.standardOutput.contains(line)) << line.toStdString() << "\n"
                                                          << result.standardOutput.toStdString();
    QFile settings(folder + QStringLiteral("/VelmoraTarvix.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    EXPECT_TRUE(text.contains("\nAvailPro_RoomsKeptBack=1\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nChamonix-Resa_RoomsKeptBack=0\n")) << text.toStdString();
}

TEST(SetupCommand, WrongAnswersEndWithTheirReasonAndWriteNothing) {
    const SetupScene scene;
    const ChannelSimulator &simulator = scene.simulator;
    const QString &hotel = scene.hotel;
    const QString database = hotelDatabasePath(hotel);
    const bool root = ::geteuid() == 0;
    const struct {
        const char *name;
        QByteArray input;
        QString reason;
        bool readOnly = false;
    } cases[] = {
        {"a database that does not open", answers(simulator, QStringLiteral("/nulle-part/Hotel.db")),
         QStringLiteral("Impossible d'ouvrir la base de données /nulle-part/Hotel.db")},
        {"a read-only database", answers(simulator, database),
         QStringLiteral("La base de données %1 est en lecture seule pour l'utilisateur ").arg(database),
         true},
        {"a customer the server refuses",
         answers(simulator, database).replace("customer=C42", "customer=C99"),
         QStringLiteral("Erreur lors de la mise à jour de la configuration : ")},
        {"an unknown channel", answers(simulator, database, "channel=Booking:Type1:365:1\n"),
         QStringLiteral("Setup : Canal inconnu : Booking (AvailPro ou Chamonix-Resa).\n")},
        {"a column with no types", answers(simulator, database, "channel=AvailPro:Type2:365:1\n"),
         QStringLiteral("Setup : AvailPro : la colonne Type2 ne contient aucun type de chambre")},
        {"more rooms kept back than a channel may keep",
         answers(simulator, database, "channel=AvailPro:Type1:365:1:100\n"),
         QStringLiteral("Setup : AvailPro : chambres gardées hors limites : 100 (de 0 à 99).\n")},
        {"rooms kept back that are no number",
         answers(simulator, database, "channel=AvailPro:Type1:365:1:un\n"),
         QStringLiteral("Setup : nombre de chambres gardées invalide pour le canal AvailPro : un\n")},
        {"an unknown key", answers(simulator, database, "couleur=bleu\n"),
         QStringLiteral("Setup : clé inconnue : couleur (clés : engine, database, customer, owner, server, "
                        "channel, minutes, reactive)\n")},
        {"a flag that is neither 1 nor 0", answers(simulator, database, "reactive=oui\n"),
         QStringLiteral("Setup : reactive vaut 1 ou 0 : oui\n")},
        {"a customer number the server does not know",
         answers(simulator, database).replace("customer=C42", "customer=C77"),
         QStringLiteral(
             "Setup : Numéro de client inconnu : le serveur %1 n'a aucune configuration pour le client "
             "C77. Vérifiez le numéro sur le contrat de Velmora.\n")
             .arg(simulator.baseUrl())},
        {"input that is not UTF-8", answers(simulator, database).replace("Hôtel", "H\xF4tel"),
         QStringLiteral(
             "Setup : réponse refusée : le texte lu n'est pas en UTF-8 (vérifiez le codage du terminal ou "
             "du fichier), rien n'a été écrit.\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = folderToMake();
        const QString base = QFileInfo(folder).path();
        QProcess process;
        onDataFolder(process, folder);
        const QStringList arguments{QStringLiteral("Setup:") + folder};
        if (c.readOnly) {
            // As root, whom permission bits do not stop, the program runs as nobody.
            ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), root ? 0644 : 0444), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(hotel).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0777), 0);
        }
        if (c.readOnly && root)
            process.start(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                      QStringLiteral("--clear-groups"), programPath()} +
                              arguments);
        else
            process.start(programPath(), arguments);
        process.write(c.input);
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(60000));
        ::chmod(QFile::encodeName(database).constData(), 0600);
        ::chmod(QFile::encodeName(hotel).constData(), 0700);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), 2) << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.reason)) << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder)) << "something was written";
    }
}

// A person at a terminal: the questions with their defaults in brackets, a failed test that
// asks its questions again offering the answers just given, each channel's default in a column
// that holds types, and "0" leaving a channel unticked.
TEST(SetupCommand, TerminalAsksAgainAfterAFailedTestAndKeepsTheAnswers) {
    const SetupScene scene;
    const QString folder = folderToMake();

    // Standard input on a terminal of its own, which the test types into.
    struct Terminal {
        const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        ~Terminal() {
            if (fd >= 0)
                ::close(fd);
        }
    } owned;
    const int terminal = owned.fd;
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    QProcess process;
    onDataFolder(process, folder);
    process.setStandardInputFile(QString::fromLocal8Bit(::ptsname(terminal)));
    process.start(programPath(), {QStringLiteral("Setup:") + folder});
    // One line per question; an empty line keeps the default.
    const QStringList lines{
        QString(),                              // engine
        QStringLiteral("/nulle-part/Hotel.db"), // database: fails its test
        QString(),                              // engine, asked again
        hotelDatabasePath(scene.hotel),         // database, asked again
        QStringLiteral("C99"),                  // customer: the server refuses it
        QStringLiteral("Hôtel du Lac"),         // owner
        scene.simulator.baseUrl(),              // server
        QStringLiteral("C42"),                  // customer, asked again
        QString(),                              // owner kept
        QString(),                              // server kept
        QStringLiteral("0"),                    // Chamonix-Resa left unticked
        QString(),                              // AvailPro's default
        QStringLiteral("20"),                   // minutes
        QString(),                              // reactive
    };
    const QByteArray typed = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    ASSERT_EQ(::write(terminal, typed.constData(), static_cast<size_t>(typed.size())), typed.size());
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    ASSERT_EQ(process.exitCode(), 0) << output.toStdString() << errors.toStdString();

    for (const QString &question : {
             QStringLiteral("Moteur de la base hôtelière (sqlite, postgresql, odbc) [sqlite] : "),
             QStringLiteral("Fichier de la base [/nulle-part/Hotel.db] : "),
             QStringLiteral("Numéro de client [] : "),
             QStringLiteral("Numéro de client [C99] : "),
             QStringLiteral("Nom du propriétaire [Hôtel du Lac] : "),
             QStringLiteral("Canal Chamonix-Resa (colonne:jours:optimisé, 0 pour ne pas l'utiliser) "
                            "[Type1:365:1] : "),
             // AvailPro's usual column holds no type in this hotel.
             QStringLiteral("Canal AvailPro (colonne:jours:optimisé, 0 pour ne pas l'utiliser) "
                            "[Type1:365:1] : "),
             QStringLiteral("Mise à jour toutes les N minutes [15] : "),
             QStringLiteral("Envoi immédiat des modifications (1 ou 0) [1] : "),
         })
        EXPECT_TRUE(output.contains(question)) << question.toStdString() << "\n" << output.toStdString();
    EXPECT_TRUE(
        errors.contains(QStringLiteral("Impossible d'ouvrir la base de données /nulle-part/Hotel.db")))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Erreur lors de la mise à jour de la configuration : ")))
        << errors.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("\nVELMORA OK - "))) << output.toStdString();

    QFile settings(folder + QStringLiteral("/VelmoraTarvix.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(settings.readAll());
    for (const QString &line :
         {QStringLiteral("Owner=Hôtel du Lac\n"), QStringLiteral("edtValue_Value=20\n"),
          QStringLiteral("cbxChamonixResa_Checked=False\n"), QStringLiteral("cbxAvailPro_Checked=True\n"),
          QStringLiteral("cbxAvailProTypeChambre_Text=Type1\n")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
}

// The connection of a server database: its password is stored enciphered, and read back as the
// answer it was.
TEST(SetupModel, ServerConnectionIsStoredWithItsPasswordEnciphered) {
    ensureApplication();
    const QString folder = makeTempFolder();
    SetupModel model(folder);
    model.answers.engine = QStringLiteral("postgresql");
    model.answers.database =
        QStringLiteral("host=db.hotel port=5433 dbname=hotel user=velmora password=secret");
    const QByteArray text = model.databaseIniText();
    EXPECT_TRUE(text.contains("DriverName=PostgreSQL\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("HostName=\"db.hotel:5433\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("PasswordEncrypted=1\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("secret")) << text.toStdString();
    QFile file(folder + QStringLiteral("/Database.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    SetupModel again(folder);
    again.loadCurrent();
    EXPECT_EQ(again.answers.engine, QStringLiteral("postgresql"));
    EXPECT_EQ(again.answers.database, model.answers.database);
}

// The window's start opens the assistant when the settings name no database it can find: a
// SQLite file that is not there is a folder still to set up; a server is asked at the start.
TEST(SetupModel, AssistantIsNeededUntilTheSettingsNameADatabaseThatIsThere) {
    ensureApplication();
    const QString folder = makeTempFolder();
    const QString settings = folder + QStringLiteral("/Database.ini");
    const QString hotel = folder + QStringLiteral("/Hotel.db");
    const auto write = [&settings](const QByteArray &text) {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const auto iniOf = [&folder](const char *engine, const QString &database) {
        SetupModel model(folder);
        model.answers.engine = QLatin1String(engine);
        model.answers.database = database;
        return model.databaseIniText(true);
    };
    EXPECT_TRUE(SetupModel::isNeeded(settings)) << "no settings file";
    write("");
    EXPECT_TRUE(SetupModel::isNeeded(settings)) << "an empty settings file";
    write(iniOf("sqlite", hotel));
    EXPECT_TRUE(SetupModel::isNeeded(settings)) << "a SQLite file that is not there";
    QFile database(hotel);
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.close();
    EXPECT_FALSE(SetupModel::isNeeded(settings)) << "a SQLite file that is there";
    write(iniOf("postgresql", QStringLiteral("host=127.0.0.1 port=1 dbname=hotel user=velmora")));
    EXPECT_FALSE(SetupModel::isNeeded(settings)) << "a server, even one that does not answer";
}

} // namespace setup_test

namespace setup_test {

// The window's assistant walked page by page against the simulator: a failed test keeps
// "Suivant" disabled and says why; each page's passed test enables it; the last page writes the
// files and runs the first update.
TEST(SetupAssistant, WalksItsPagesAgainstTheSimulator) {
    ensureApplication();
    const SetupScene scene;
    const QString folder = folderToMake();
    SetupModel model(folder);
    model.programPath = programPath();
    SetupAssistant assistant(model);
    assistant.show();
    assistant.resize(720, 480);
    QAbstractButton *next = assistant.button(QWizard::NextButton);
    // With VELMORA_SCREENSHOT_DIR set (scripts/window-screenshots), a picture of each page once
    // its test passed.
    const QString pictures = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
    const auto picture = [&](const char *name) {
        if (pictures.isEmpty())
            return;
        const QString path = pictures + QStringLiteral("/setup-%1.png").arg(QLatin1String(name));
        QTest::qWait(200); // the page's layout follows its new texts
        EXPECT_TRUE(assistant.grab().save(path)) << path.toStdString();
    };
    const auto test = [&](SetupAssistant::PageId id) { return testPage(*assistant.setupPage(id)); };

    auto *location = assistant.findChild<QLineEdit *>(QStringLiteral("edtDatabase"));
    location->setText(QStringLiteral("/nulle-part/Hotel.db"));
    EXPECT_TRUE(test(SetupAssistant::DatabasePageId)
                    .startsWith(QStringLiteral("Échec du test : Impossible d'ouvrir la base de données "
                                               "/nulle-part/Hotel.db")));
    EXPECT_FALSE(next->isEnabled());
    location->setText(hotelDatabasePath(scene.hotel));
    EXPECT_EQ(test(SetupAssistant::DatabasePageId),
              QStringLiteral("Type1 : DBL 2, TWN 1\nType2 : aucun type\nType3 : aucun type"));
    ASSERT_TRUE(next->isEnabled());
    location->setText(location->text() + QStringLiteral(" "));
    EXPECT_FALSE(next->isEnabled()) << "a changed answer must be tested again";
    location->setText(hotelDatabasePath(scene.hotel));
    test(SetupAssistant::DatabasePageId);
    picture("base");
    next->click();

    ASSERT_EQ(assistant.currentId(), SetupAssistant::AccountPageId);
    assistant.findChild<QLineEdit *>(QStringLiteral("edtCustomer"))->setText(QStringLiteral("C99"));
    assistant.findChild<QLineEdit *>(QStringLiteral("edtOwner"))->setText(QStringLiteral("Hôtel du Lac"));
    assistant.findChild<QLineEdit *>(QStringLiteral("edtServer"))->setText(scene.simulator.baseUrl());
    EXPECT_TRUE(test(SetupAssistant::AccountPageId)
                    .contains(QStringLiteral("Erreur lors de la mise à jour de la configuration : ")));
    EXPECT_FALSE(next->isEnabled());
    assistant.findChild<QLineEdit *>(QStringLiteral("edtCustomer"))->setText(QStringLiteral("C42"));
    EXPECT_EQ(test(SetupAssistant::AccountPageId),
              QStringLiteral("Canaux activés : Chamonix-Resa, AvailPro"));
    ASSERT_TRUE(next->isEnabled());
    picture("compte");
    next->click();

    ASSERT_EQ(assistant.currentId(), SetupAssistant::ChannelsPageId);
    auto *column = assistant.findChild<QComboBox *>(QStringLiteral("cbxAvailProTypeChambre"));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->currentText(), QStringLiteral("Type1 : DBL 2, TWN 1"));
    column->setCurrentIndex(1);
    EXPECT_TRUE(
        test(SetupAssistant::ChannelsPageId)
            .contains(QStringLiteral("AvailPro : la colonne Type2 ne contient aucun type de chambre")));
    EXPECT_FALSE(next->isEnabled());
    column->setCurrentIndex(0);
    test(SetupAssistant::ChannelsPageId);
    ASSERT_TRUE(next->isEnabled());
    picture("canaux");
    next->click();

    ASSERT_EQ(assistant.currentId(), SetupAssistant::SchedulePageId);
    test(SetupAssistant::SchedulePageId);
    ASSERT_TRUE(next->isEnabled());
    picture("planification");
    next->click();

    ASSERT_EQ(assistant.currentId(), SetupAssistant::PreviewPageId);
    // Two DBL rooms and one TWN, no booking: the same counts every night, from today, as a table.
    EXPECT_EQ(
        test(SetupAssistant::PreviewPageId),
        QStringLiteral("Chambres libres que chaque canal recevrait, nuit par nuit (7 premières nuits) :"));
    ASSERT_TRUE(next->isEnabled());
    const auto *grid = assistant.findChild<QTableWidget *>(QStringLiteral("grdPreview"));
    ASSERT_TRUE(grid && grid->isVisible());
    ASSERT_EQ(grid->rowCount(), 4);
    ASSERT_EQ(grid->columnCount(), 7);
    const QStringList rows{QStringLiteral("Chamonix-Resa – DBL"), QStringLiteral("Chamonix-Resa – TWN"),
                           QStringLiteral("AvailPro – DBL"), QStringLiteral("AvailPro – TWN")};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(grid->verticalHeaderItem(row)->text(), rows.at(row));
        for (int column = 0; column < 7; ++column)
            EXPECT_EQ(grid->item(row, column)->text(),
                      row % 2 == 0 ? QStringLiteral("2") : QStringLiteral("1"));
    }
    // Each night under its date.
    for (int column = 0; column < 7; ++column)
        EXPECT_TRUE(grid->horizontalHeaderItem(column)->text().endsWith(
            QDate::currentDate().addDays(column).toString(QStringLiteral("\ndd/MM"))));
    picture("apercu");
    next->click();

    ASSERT_EQ(assistant.currentId(), SetupAssistant::FinishPageId);
    // A summary first; nothing is written before its button.
    EXPECT_EQ(
        assistant.findChild<QLabel *>(QStringLiteral("lblSummary"))->text(),
        QStringLiteral("Dossier de données : %1\n"
                       "Base de l'hôtel : %2 (SQLite)\n"
                       "Compte Velmora : client C42 (Hôtel du Lac), serveur %3\n"
                       "Canaux : Chamonix-Resa : colonne Type1, 365 jours, optimisé ; AvailPro : colonne "
                       "Type1, 365 jours, optimisé\n"
                       "Mises à jour : toutes les 15 minutes, et envoi immédiat des modifications de "
                       "planning\n\n"
                       "Rien n'est encore écrit. « Enregistrer et lancer la première mise à jour » écrit "
                       "Database.ini et VelmoraTarvix.ini dans le dossier de données, puis envoie les "
                       "disponibilités aux canaux.")
            .arg(folder, hotelDatabasePath(scene.hotel), scene.simulator.baseUrl()));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Database.ini")));
    picture("resume");
    EXPECT_FALSE(assistant.button(QWizard::FinishButton)->isEnabled());
    EXPECT_TRUE(test(SetupAssistant::FinishPageId).startsWith(QStringLiteral("VELMORA OK - ")))
        << assistant.setupPage(SetupAssistant::FinishPageId)->result()->text().toStdString();
    EXPECT_TRUE(assistant.button(QWizard::FinishButton)->isEnabled());
    picture("fin");
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Database.ini")), 0640);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/VelmoraTarvix.ini")), 0600);
}

// A newcomer's assistant on a data folder that holds its Hotel.db and no settings: the first page
// shows the folder and tests the default by itself; "Parcourir…" picks another file, which is
// tested at once; the account's page, given its values, downloads by itself with a moving bar
// and the window alive; "Annuler" asks before dropping the answers, and nothing was written.
TEST(SetupAssistant, NewcomerPathTestsItselfAndAsksBeforeDroppingTheAnswers) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    SetupScene scene;
    serveConfiguration(scene.simulator, 1500);
    const auto cancelFresh = [&] {
        // Opened and left at once: nothing to lose, no question.
        SetupModel model(scene.hotel);
        SetupAssistant assistant(model);
        assistant.show();
        assistant.button(QWizard::CancelButton)->click();
        return assistant.isVisible();
    };
    EXPECT_FALSE(cancelFresh());

    SetupModel model(scene.hotel);
    model.loadCurrent();
    model.answers.customerId = QStringLiteral("C42");
    model.answers.serverUrl = scene.simulator.baseUrl();
    SetupAssistant assistant(model);
    assistant.show();
    SetupPage *database = assistant.setupPage(SetupAssistant::DatabasePageId);
    auto *location = assistant.findChild<QLineEdit *>(QStringLiteral("edtDatabase"));
    EXPECT_EQ(assistant.findChild<QLabel *>(QStringLiteral("lblDataFolder"))->text(),
              QStringLiteral("Dossier de données : <b>%1</b><br>Les paramètres y seront écrits à la dernière "
                             "étape, après un résumé.")
                  .arg(scene.hotel));
    EXPECT_EQ(location->text(), QStringLiteral("Hotel.db"));
    const QString rooms = QStringLiteral("Type1 : DBL 2, TWN 1\nType2 : aucun type\nType3 : aucun type");
    ASSERT_TRUE(QTest::qWaitFor([&] { return database->passed(); }, 60000))
        << database->result()->text().toStdString();
    EXPECT_EQ(database->result()->text(), rooms);

    // "Parcourir…": a copy of the hotel elsewhere, chosen in the file dialog.
    const QString other = makeTempFolder() + QStringLiteral("/Autre.sqlite");
    ASSERT_TRUE(QFile::copy(hotelDatabasePath(scene.hotel), other));
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible()) {
                dialog->selectFile(other);
                static_cast<QDialog *>(dialog)->accept();
            }
    });
    chooser.start(20);
    assistant.findChild<QPushButton *>(QStringLiteral("btnBrowse"))->click();
    chooser.stop();
    EXPECT_EQ(location->text(), other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return database->passed() && !database->testing(); }, 60000))
        << database->result()->text().toStdString();
    EXPECT_EQ(database->result()->text(), rooms);

    // The account's values are there: its page downloads by itself, showing it, and the window
    // goes on answering meanwhile.
    assistant.button(QWizard::NextButton)->click();
    SetupPage *account = assistant.setupPage(SetupAssistant::AccountPageId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->testing(); }, 10000));
    EXPECT_TRUE(account->findChild<QProgressBar *>(QStringLiteral("barProgress"))->isVisible());
    EXPECT_EQ(account->result()->text(), QStringLiteral("Téléchargement de la configuration…"));
    EXPECT_FALSE(assistant.button(QWizard::NextButton)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !account->testing(); }, 60000));
    EXPECT_EQ(account->result()->text(), QStringLiteral("Canaux activés : Chamonix-Resa, AvailPro"));
    EXPECT_FALSE(account->findChild<QProgressBar *>(QStringLiteral("barProgress"))->isVisible());
    EXPECT_TRUE(assistant.button(QWizard::NextButton)->isEnabled());

    // "Annuler" asks: "Continuer la configuration" keeps every answer, "Abandonner" drops them.
    QStringList questions;
    QString choice;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                questions << box->text();
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == choice)
                        button->click();
            }
    });
    boxes.start(20);
    choice = QStringLiteral("Continuer la configuration");
    assistant.button(QWizard::CancelButton)->click();
    EXPECT_TRUE(assistant.isVisible());
    EXPECT_EQ(assistant.currentId(), SetupAssistant::AccountPageId);
    EXPECT_EQ(location->text(), other);
    choice = QStringLiteral("Abandonner");
    assistant.button(QWizard::CancelButton)->click();
    boxes.stop();
    EXPECT_FALSE(assistant.isVisible());
    EXPECT_EQ(assistant.result(), int(QDialog::Rejected));
    const QString question =
        QStringLiteral("Abandonner la configuration ?\nLes réponses données seront perdues. "
                       "Rien n'a été écrit dans le dossier de données.");
    EXPECT_EQ(questions, (QStringList{question, question}));
    EXPECT_FALSE(QFileInfo::exists(scene.hotel + QStringLiteral("/Database.ini")));
    EXPECT_FALSE(QFileInfo::exists(scene.hotel + QStringLiteral("/VelmoraTarvix.ini")));
}

} // namespace setup_test

namespace setup_test {

// Set up for the service's account (here nobody), the database's test asks whether that account,
// not the one answering, may write the SQLite file and its folder.
TEST(SetupModel, DatabaseTheServiceAccountCannotWriteIsNamedWithOwnerAndMode) {
    ensureApplication();
    const QString hotel = hotelWithRooms();
    const QString database = hotelDatabasePath(hotel);
    const QString owner = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    // The owner's group sits between the words up to the owner and the words from the mode.
    const struct {
        const char *name;
        mode_t file;
        mode_t folder;
        QString start; // empty: the test passes
        QString end;
    } cases[] = {
        {"a file only its owner writes", 0644, 0777,
         QStringLiteral("La base de données %1 est en lecture seule pour le compte du service, nobody : le "
                        "fichier appartient à %2 (groupe ")
             .arg(database, owner),
         QStringLiteral(
             "), mode 0644. Donnez-le à ce compte avec le droit d'écriture, par exemple : sudo chown "
             "nobody: %1 && sudo chmod 0600 %1")
             .arg(database)},
        {"a folder only its owner writes", 0666, 0755,
         QStringLiteral(
             "Le dossier %1, qui contient la base de données %2, est en lecture seule pour le compte du "
             "service, nobody : il appartient à %3 (groupe ")
             .arg(hotel, database, owner),
         QStringLiteral(
             "), mode 0755. SQLite écrit son journal à côté de la base : donnez à ce compte l'écriture "
             "sur ce dossier, par exemple : sudo chown nobody: %1 && sudo chmod 0750 %1")
             .arg(hotel)},
        {"both open to it", 0666, 0777, QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), c.file), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(hotel).constData(), c.folder), 0);
        SetupModel model(makeTempFolder());
        model.serviceAccount = QStringLiteral("nobody");
        model.answers.database = database;
        const SetupCheck check = model.checkDatabase();
        ::chmod(QFile::encodeName(hotel).constData(), 0700);
        EXPECT_EQ(check.passed, c.start.isEmpty()) << check.text.toStdString();
        if (c.start.isEmpty())
            continue;
        EXPECT_TRUE(check.text.startsWith(c.start)) << check.text.toStdString();
        EXPECT_TRUE(check.text.endsWith(c.end)) << check.text.toStdString();
    }
}

// A PostgreSQL hotel made from the schema file is opened as the service will open it, from the
// connection's words, and its rooms are listed per room-type column.
TEST(SetupModel, PostgreSqlHotelIsOpenedFromTheConnectionWords) {
    if (!postgresConfigured())
        GTEST_SKIP() << "VELMORA_TEST_PG is not set";
    ensureApplication();
    TestDatabase hotel(velmora::test::Engine::PostgreSQL);
    hotel.exec(QStringLiteral(
        "insert into t_Chambre (IdChambre, txtNomChambre, txtType2Chambre, dtDebutValiditeChambre, "
        "dtFinValiditeChambre) values (1, '101', 'SGL', '2000-01-01', '2100-01-01'), "
        "(2, '102', 'DBL', '2000-01-01', '2100-01-01'), (3, '103', 'SGL', '2000-01-01', '2100-01-01')"));
    SetupModel model(makeTempFolder());
    model.answers.engine = QStringLiteral("postgresql");
    model.answers.database =
        qEnvironmentVariable("VELMORA_TEST_PG") + QStringLiteral(" dbname=") + hotel.databaseName();
    const SetupCheck check = model.checkDatabase();
    EXPECT_TRUE(check.passed) << check.text.toStdString();
    EXPECT_EQ(check.text, QStringLiteral("Type1 : aucun type\nType2 : DBL 1, SGL 2\nType3 : aucun type"));

    model.answers.database = qEnvironmentVariable("VELMORA_TEST_PG") + QStringLiteral(" dbname=") +
                             hotel.databaseName() + "_absente";
    // The cause in French first, the server's own words kept behind it.
    const SetupCheck missing = model.checkDatabase();
    EXPECT_FALSE(missing.passed);
    EXPECT_TRUE(missing.text.contains(QStringLiteral(" : cette base de données n'existe pas sur le serveur")))
        << missing.text.toStdString();
    EXPECT_TRUE(
        missing.text.contains(QStringLiteral("\"%1_absente\" does not exist").arg(hotel.databaseName())))
        << missing.text.toStdString();
}

QString fileText(const QString &path);

// On a terminal a server's password is asked apart and never echoed, shown or printed: not while
// typed, not as the default of a second set-up, which keeps it when left empty.
TEST(SetupCommand, TerminalNeverShowsTheDatabasePassword) {
    if (!postgresConfigured())
        GTEST_SKIP() << "VELMORA_TEST_PG is not set";
    ensureApplication();
    const SetupScene scene;
    TestDatabase hotel(velmora::test::Engine::PostgreSQL);
    hotel.exec(
        QStringLiteral("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, txtType2Chambre, "
                       "dtDebutValiditeChambre, dtFinValiditeChambre) values (1, '101', 'DBL', 'DBL', "
                       "'2000-01-01', '2100-01-01')"));
    const QString connection = qEnvironmentVariable("VELMORA_TEST_PG")
                                   .replace(QRegularExpression(QStringLiteral(" ?password=\\S*")), {}) +
                               QStringLiteral(" dbname=") + hotel.databaseName();
    const QString secret = QStringLiteral("s3cret-Velmora");
    const QString folder = folderToMake();
    // The answers up to the password's question, then, once it is asked, the others: typed after
    // the question, as a person types, so that the terminal's echo is the program's to turn off.
    const auto setUp = [&](const QStringList &before, const QStringList &after) {
        struct Terminal {
            const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
            ~Terminal() {
                if (fd >= 0)
                    ::close(fd);
            }
        } owned;
        EXPECT_EQ(::grantpt(owned.fd), 0);
        EXPECT_EQ(::unlockpt(owned.fd), 0);
        QProcess process;
        onDataFolder(process, folder);
        process.setStandardInputFile(QString::fromLocal8Bit(::ptsname(owned.fd)));
        process.start(programPath(), {QStringLiteral("Setup:") + folder});
        const auto type = [&](const QStringList &lines) {
            const QByteArray typed = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
            EXPECT_EQ(::write(owned.fd, typed.constData(), static_cast<size_t>(typed.size())), typed.size());
        };
        type(before);
        QByteArray output;
        while (!output.contains("Mot de passe (rien : garder l'actuel) : ") &&
               process.waitForReadyRead(30000))
            output += process.readAllStandardOutput();
        type(after);
        EXPECT_TRUE(process.waitForFinished(60000));
        // What the terminal showed besides: its echo of what was typed.
        QByteArray echoed(65536, '\0');
        ::fcntl(owned.fd, F_SETFL, O_NONBLOCK);
        const ssize_t count = ::read(owned.fd, echoed.data(), static_cast<size_t>(echoed.size()));
        echoed.resize(count > 0 ? count : 0);
        const QByteArray errors = process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
        return QString::fromUtf8(output + process.readAllStandardOutput() + errors + echoed);
    };
    const QString first = setUp({QStringLiteral("postgresql"), connection},
                                {secret, QStringLiteral("C42"), QStringLiteral("Hôtel du Lac"),
                                 scene.simulator.baseUrl(), QString(), QString(), QString(), QString()});
    EXPECT_TRUE(first.contains(QStringLiteral("Mot de passe (rien : garder l'actuel) : ")))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("\nVELMORA OK - "))) << first.toStdString();
    EXPECT_FALSE(first.contains(secret)) << first.toStdString();
    const QString databaseIni = fileText(folder + QStringLiteral("/Database.ini"));
    EXPECT_TRUE(databaseIni.contains(QStringLiteral("PasswordEncrypted=1\n"))) << databaseIni.toStdString();
    EXPECT_FALSE(databaseIni.contains(secret));

    const QString second = setUp({QString(), QString()}, {QString(), QString(), QString(), QString(),
                                                          QString(), QString(), QString(), QString()});
    // The current connection is the default, without its password.
    const qsizetype asked =
        second.indexOf(QStringLiteral("Connexion (host=… port=… dbname=… user=…) [host="));
    ASSERT_GE(asked, 0) << second.toStdString();
    EXPECT_TRUE(second.mid(asked)
                    .section(QLatin1Char('\n'), 0, 0)
                    .contains(QStringLiteral(" dbname=%1 user=").arg(hotel.databaseName())))
        << second.toStdString();
    EXPECT_FALSE(second.contains(secret)) << second.toStdString();
    SetupModel again(folder);
    again.loadCurrent();
    EXPECT_EQ(SetupModel::passwordOf(again.answers.database), secret);
}

} // namespace setup_test

namespace setup_test {

QString fileText(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void writeFile(const QString &path, const QString &text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// "database=Hotel.db" names the file of the data folder: written so that the program reads it
// there whatever its current folder (the service's is /), and shown back as it was typed.
TEST(SetupCommand, RelativeDatabaseIsWrittenToBeReadInTheDataFolder) {
    const SetupScene scene;
    ASSERT_NE(QDir::currentPath(), scene.hotel);
    const ProgramResult result = runProgram(scene.hotel, {QStringLiteral("Setup:") + scene.hotel},
                                            answers(scene.simulator, QStringLiteral("Hotel.db")));
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput.toStdString()
                                  << result.standardError.toStdString();
    EXPECT_EQ(fileText(scene.hotel + QStringLiteral("/Database.ini")),
              QStringLiteral("[dtmDatabase: TcxPropertiesStoreComponent]\nDatabase=\"./Hotel.db\"\n"));
    SetupModel again(scene.hotel);
    again.loadCurrent();
    EXPECT_EQ(again.answers.database, QStringLiteral("Hotel.db"));
}

// What "Setup:<value>" sets up, and for whom: root without a value, or with a NAME, sets up the
// service's folders; any other folder is set up for whoever runs Setup. The unit to start is the
// folder's.
TEST(SetupCommand, TargetAndUnitOfEachValue) {
    const struct {
        QString value;
        bool root;
        QString folder;
        bool service;
        QString unit;
    } cases[] = {
        {{}, true, QStringLiteral("/var/lib/velmora"), true, QStringLiteral("velmora-tarvix")},
        {QStringLiteral("/var/lib/velmora/"), true, QStringLiteral("/var/lib/velmora"), true,
         QStringLiteral("velmora-tarvix")},
        {QStringLiteral("paris"), true, QStringLiteral("/var/lib/velmora/paris"), true,
         QStringLiteral("velmora-tarvix@paris")},
        {QStringLiteral("Lac_du-Bourget2"), true, QStringLiteral("/var/lib/velmora/Lac_du-Bourget2"), true,
         QStringLiteral("velmora-tarvix@Lac_du-Bourget2")},
        {QStringLiteral("paris"), false, QStringLiteral("/var/lib/velmora/paris"), false,
         QStringLiteral("velmora-tarvix@paris")},
        {QStringLiteral("/srv/hotel"), true, QStringLiteral("/srv/hotel"), false,
         QStringLiteral("velmora-tarvix@hotel")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.value + (c.root ? QStringLiteral(" as root") : QString())).toStdString());
        const SetupCommand::Target target = SetupCommand::targetOf(c.value, c.root);
        EXPECT_EQ(target.problem, QString());
        EXPECT_EQ(target.folder, c.folder);
        EXPECT_EQ(target.service, c.service);
        EXPECT_EQ(SetupCommand::unitOf(target.folder), c.unit);
    }
}

// A folder its user may not write is said before a question is asked, not after the last one.
TEST(SetupCommand, FolderTheUserMayNotWriteIsRefusedFirst) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the program as another account";
    const QString base = makeTempFolder();
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    QProcess process;
    process.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                   QStringLiteral("--clear-groups"), programPath(),
                   QStringLiteral("Setup:") + base + QStringLiteral("/hotel")});
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(
        QString::fromUtf8(process.readAllStandardError()).toStdString(),
        QStringLiteral("Setup : Dossier non modifiable : l'utilisateur nobody ne peut pas écrire dans %1 "
                       "(Permission denied). Lancez Setup avec un compte qui le peut, ou choisissez un autre "
                       "dossier.\n")
            .arg(base)
            .toStdString());
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).toStdString(), "");
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/hotel")));
}

// An activated channel that the answers leave out is named, not dropped in silence.
TEST(SetupCommand, ActivatedChannelLeftOutIsNamed) {
    const SetupScene scene;
    const QString folder = folderToMake();
    const ProgramResult result = runProgram(
        QFileInfo(folder).path(), {QStringLiteral("Setup:") + folder},
        answers(scene.simulator, hotelDatabasePath(scene.hotel), "channel=AvailPro:Type1:365:1\n"));
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput.toStdString()
                                  << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(QStringLiteral(
        "\nAvailPro : Type1 : DBL 2, TWN 1, 365 jours, optimisé\nChamonix-Resa : non utilisé\n")))
        << result.standardOutput.toStdString();
}

// The database's default follows the engine: a connection for a server, a file for SQLite; an
// answer of the right form is kept.
TEST(SetupCommand, DatabaseDefaultFollowsTheEngine) {
    const struct {
        QStringList lines;
        QString database;
    } cases[] = {
        {{QStringLiteral("engine=postgresql")},
         QStringLiteral("host=localhost port=5432 dbname=hotel user=velmora")},
        {{QStringLiteral("engine=odbc")},
         QStringLiteral("host=localhost port=5432 dbname=hotel user=velmora")},
        {{QStringLiteral("engine=postgresql"), QStringLiteral("engine=sqlite")}, QStringLiteral("Hotel.db")},
        {{QStringLiteral("database=host=db dbname=h user=u"), QStringLiteral("engine=postgresql")},
         QStringLiteral("host=db dbname=h user=u")},
        {{QStringLiteral("database=/srv/Hotel.db"), QStringLiteral("engine=sqlite")},
         QStringLiteral("/srv/Hotel.db")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.join(QLatin1Char(' ')).toStdString());
        SetupModel model(makeTempFolder());
        for (const QString &line : c.lines)
            ASSERT_EQ(SetupCommand::applyLine(model, line), QString());
        EXPECT_EQ(model.answers.database, c.database);
    }
}

} // namespace setup_test

namespace setup_test {

// The tests passed, then the first real update fails: the channel refuses the availabilities.
// Not 0; the update's outcome; the files stay written, as the reason says.
TEST(SetupCommand, FirstUpdateRefusedEndsWithItsOutcome) {
    SetupScene scene;
    scene.simulator.setResponse(ChannelSimulator::updateInventoryPath(AvailProId),
                                sim::SimulatedResponse{500, {}, "refus"});
    const QString folder = folderToMake();
    const ProgramResult result = runProgram(QFileInfo(folder).path(), {QStringLiteral("Setup:") + folder},
                                            answers(scene.simulator, hotelDatabasePath(scene.hotel)));
    EXPECT_EQ(result.exitCode, 1) << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("Setup : La première mise à jour a échoué :\n")))
        << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.contains(
        QStringLiteral("Les paramètres restent écrits dans %1 (Database.ini et VelmoraTarvix.ini) : "
                       "corrigez la cause, puis relancez la mise à jour.")
            .arg(folder)))
        << result.standardError.toStdString();
    EXPECT_FALSE(result.standardOutput.contains(QStringLiteral("VELMORA OK")))
        << result.standardOutput.toStdString();
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Database.ini")), 0640);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/VelmoraTarvix.ini")), 0600);
}

} // namespace setup_test

namespace setup_test {

// The opening's message names where the database came from: the answer, not yet written; and its
// cause, a file that is not there, before the driver's own words.
TEST(SetupModel, DatabaseThatDoesNotOpenIsNamedAsTheAnswer) {
    ensureApplication();
    const QString folder = makeTempFolder();
    SetupModel model(folder);
    model.answers.database = QStringLiteral("/nulle-part/Hotel.db");
    const SetupCheck check = model.checkDatabase();
    EXPECT_FALSE(check.passed);
    EXPECT_TRUE(check.text.startsWith(
        QStringLiteral(
            "Impossible d'ouvrir la base de données /nulle-part/Hotel.db : ce fichier n'existe pas "
            "(réponse du paramétrage, que la fin écrira dans %1/Database.ini).\nunable to open database file")
            .arg(folder)))
        << check.text.toStdString();
}

} // namespace setup_test

namespace setup_test {

// The window's start sets up the folder where its lookup found Database.ini, not the default.
TEST(SetupCommand, WindowSetsUpTheFolderOfTheSettingsItFound) {
    ensureApplication();
    const QString found = makeTempFolder();
    writeFile(found + QStringLiteral("/Database.ini"), QStringLiteral("[dtmDatabase]\n"));
    const QString fallback = makeTempFolder();
    qputenv("VELMORA_DATA_DIR", fallback.toUtf8());
    EXPECT_EQ(SetupCommand::folderOfSettings(found + QStringLiteral("/Database.ini")), found);
    EXPECT_EQ(SetupCommand::folderOfSettings(QStringLiteral("Database.ini")), fallback);
    qunsetenv("VELMORA_DATA_DIR");
}

} // namespace setup_test

namespace setup_test {

// The settings of a hotel already set up by hand, for the scene's simulator: daily at 06:00, no
// immediate sending, Chamonix-Resa shown but unticked over 90 days, AvailPro ticked over 500
// days, optimised.
void writeExistingSettings(const SetupScene &scene) {
    writeFile(scene.hotel + QStringLiteral("/Database.ini"),
              QStringLiteral("[dtmDatabase: TcxPropertiesStoreComponent]\r\nDatabase=\".\\Hotel.db\"\r\n"));
    writeFile(
        scene.hotel + QStringLiteral("/VelmoraTarvix.ini"),
        QStringLiteral("[Installation]\nCustomerId=C42\nOwner=Hôtel du Lac\nServerURL=%1\n\n"
                       "[Form]\ncmbFrequency_ItemIndex=2\nactState_Checked=True\ncbxReactive_Checked=False\n"
                       "\n[Form.edtStartingTimes_Items]\nCount=1\nItem0=06:00\n"
                       "\n[Form.edtStartingTimes_Ckecked]\nChecked0=1\n"
                       "\n[FormModules]\ncbxChamonixResa_Checked=False\ncbxChamonixResa_Visible=True\n"
                       "cbxChamonixResaTypeChambre_Text=Type1\nedtChamonixResaNbJour_Value=90\n"
                       "cbxAvailPro_Checked=True\ncbxAvailPro_Visible=True\n"
                       "cbxAvailProTypeChambre_Text=Type1\nedtAvailProNbJour_Value=500\n"
                       "cbxChamonixResaOptimise_Checked=False\ncbxAvailProOptimise_Checked=True\n")
            .arg(scene.simulator.baseUrl()));
}

// An existing folder: its current values are the starting answers, channel rows included, and
// the finish keeps what was not answered otherwise (the rows, a daily schedule).
TEST(SetupModel, ExistingFolderStartsFromItsValuesAndKeepsThem) {
    ensureApplication();
    const SetupScene scene;
    writeExistingSettings(scene);
    SetupModel model(scene.hotel);
    model.programPath = programPath();
    model.loadCurrent();
    EXPECT_EQ(model.answers.database, QStringLiteral("Hotel.db"));
    EXPECT_EQ(model.answers.customerId, QStringLiteral("C42"));
    EXPECT_EQ(model.answers.minutes, 0);
    EXPECT_FALSE(model.answers.reactive);
    EXPECT_EQ(model.currentSchedule(), QStringLiteral("chaque jour à 06:00"));
    ASSERT_TRUE(model.checkDatabase().passed);
    ASSERT_TRUE(model.checkAccount().passed);
    const QList<SetupChannel> channels = model.effectiveChannels();
    ASSERT_EQ(channels.size(), 2);
    const auto shown = [](const SetupChannel &c) {
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(c.id)
            .arg(c.ticked)
            .arg(c.column)
            .arg(c.days)
            .arg(c.optimised);
    };
    EXPECT_EQ(shown(channels.at(0)), QStringLiteral("CHAMONIX-RESA 0 Type1 90 0"));
    EXPECT_EQ(shown(channels.at(1)), QStringLiteral("AVAILPRO 1 Type1 500 1"));
    const SetupCheck schedule = model.checkSchedule();
    EXPECT_EQ(schedule.text, QStringLiteral("Planification actuelle conservée (chaque jour à 06:00), envoi "
                                            "immédiat des modifications désactivé."));

    const SetupCheck finished = model.finish();
    ASSERT_TRUE(finished.passed) << finished.text.toStdString();
    const QString text = fileText(scene.hotel + QStringLiteral("/VelmoraTarvix.ini"));
    for (const QString &line :
         {QStringLiteral("cmbFrequency_ItemIndex=2\n"), QStringLiteral("Item0=06:00\n"),
          QStringLiteral("cbxReactive_Checked=False\n"), QStringLiteral("cbxChamonixResa_Checked=False\n"),
          QStringLiteral("edtChamonixResaNbJour_Value=90\n"), QStringLiteral("cbxAvailPro_Checked=True\n"),
          QStringLiteral("edtAvailProNbJour_Value=500\n"),
          QStringLiteral("cbxAvailProOptimise_Checked=True\n")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();

    // A minutes answer replaces the daily schedule.
    SetupModel changed(scene.hotel);
    changed.programPath = programPath();
    changed.loadCurrent();
    changed.answers.minutes = 30;
    ASSERT_TRUE(changed.checkDatabase().passed);
    ASSERT_TRUE(changed.checkAccount().passed);
    ASSERT_TRUE(changed.finish().passed);
    const QString after = fileText(scene.hotel + QStringLiteral("/VelmoraTarvix.ini"));
    EXPECT_TRUE(after.contains(QStringLiteral("cmbFrequency_ItemIndex=0\n"))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("edtValue_Value=30\n"))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("edtChamonixResaNbJour_Value=90\n"))) << after.toStdString();
}

} // namespace setup_test

namespace setup_test {

// Errors the window would show in a box, kept for the test.
class RecordingFrontEnd : public FrontEnd {
public:
    void askQuestion(const QString &, Answer reply) override { reply(false); }
    void showError(const QString &text) override {
        std::lock_guard guard(m_mutex);
        errors << text;
    }
    void setWaitCursor(bool) override {}
    QStringList errors;

private:
    std::mutex m_mutex;
};

// "Configurer la connexion…" on the Paramètres page: what the assistant wrote survives the
// window's own save at exit, which used to write its old schedule and rows back.
TEST(SetupAssistant, NewSettingsSurviveTheWindowThatOpenedIt) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test of this binary created a non-widget application first";
    const SetupScene scene;
    writeExistingSettings(scene);
    // The hotel's rooms typed in past the identifier sequence: a first start of the program
    // repairs it and asks for a new start, which the window's is.
    runProgram(scene.hotel, {QStringLiteral("Simulate")});
    RecordingFrontEnd front;
    setFrontEnd(&front);
    qputenv("VELMORA_DATA_DIR", scene.hotel.toUtf8());
    resetDataFolderForTesting();
    auto thread = std::make_unique<EngineThread>();
    thread->submit([] { StartupSequence::run(); }).get();
    velmora::Engine *engine = velmora::Engine::create(*thread);
    EngineStart start;
    QString logFile;
    thread
        ->submit([&] {
            start = engine->startUp();
            logFile = engine->channelModule()->log().fileName();
        })
        .get();
    ASSERT_TRUE(start.logOpen);
    auto window = std::make_unique<TfrmMain>(*thread, *engine, start, logFile);
    auto *value = window->findChild<QSpinBox *>(QStringLiteral("edtValue"));
    auto *frequency = window->findChild<QComboBox *>(QStringLiteral("cmbFrequency"));
    ASSERT_TRUE(value && frequency);
    ASSERT_EQ(frequency->currentIndex(), 2);

    // The assistant, modal, walked from inside its own loop: every 15 minutes, no immediate
    // sending, Chamonix-Resa ticked over 120 days.
    QString walked;
    QTimer::singleShot(0, [&] {
        SetupAssistant *assistant = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = dynamic_cast<SetupAssistant *>(widget); found && found->isVisible())
                assistant = found;
        if (!assistant) {
            walked = QStringLiteral("no assistant");
            return;
        }
        assistant->model().programPath = programPath();
        const auto pass = [&](SetupAssistant::PageId id) {
            testPage(*assistant->setupPage(id));
            if (!assistant->setupPage(id)->passed())
                walked += assistant->setupPage(id)->result()->text() + QLatin1Char('\n');
            if (id != SetupAssistant::FinishPageId)
                assistant->button(QWizard::NextButton)->click();
        };
        pass(SetupAssistant::DatabasePageId);
        pass(SetupAssistant::AccountPageId);
        assistant->findChild<QCheckBox *>(QStringLiteral("cbxChamonixResa"))->setChecked(true);
        assistant->findChild<QSpinBox *>(QStringLiteral("edtChamonixResaNbJour"))->setValue(120);
        pass(SetupAssistant::ChannelsPageId);
        assistant->findChild<QSpinBox *>(QStringLiteral("edtMinutes"))->setValue(15);
        assistant->findChild<QCheckBox *>(QStringLiteral("cbxReactive"))->setChecked(true);
        pass(SetupAssistant::SchedulePageId);
        pass(SetupAssistant::PreviewPageId);
        pass(SetupAssistant::FinishPageId);
        assistant->button(QWizard::FinishButton)->click();
    });
    // The box that says to restart, closed as it comes.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                box->accept();
    });
    boxes.start(20);
    window->findChild<QPushButton *>(QStringLiteral("btnSetup"))->click();
    EXPECT_TRUE(walked.isEmpty()) << walked.toStdString();
    // The window shows the new schedule.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frequency->currentIndex() == 0; }, 10000));
    EXPECT_EQ(value->value(), 15);

    QSignalSpy closed(window.get(), &TfrmMain::closed);
    window->closeWithoutQuestion(TfrmMain::OnSaveFailure::CloseAnyway);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !closed.isEmpty(); }, 30000));
    boxes.stop();
    window.reset();
    velmora::Engine::destroy(*thread, engine);
    thread.reset();
    setFrontEnd(nullptr);
    qunsetenv("VELMORA_DATA_DIR");
    resetDataFolderForTesting();
    EXPECT_TRUE(front.errors.isEmpty()) << front.errors.join('\n').toStdString();

    const QString text = fileText(scene.hotel + QStringLiteral("/VelmoraTarvix.ini"));
    for (const QString &line :
         {QStringLiteral("cmbFrequency_ItemIndex=0\n"), QStringLiteral("edtValue_Value=15\n"),
          QStringLiteral("cbxReactive_Checked=True\n"), QStringLiteral("cbxChamonixResa_Checked=True\n"),
          QStringLiteral("edtChamonixResaNbJour_Value=120\n")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
}

// A command that root runs is tried as root, in a mount namespace of its own whose /var/lib is an
// empty tmpfs: the machine's own folders are never touched. The account velmora is made as the
// package makes it (in copies of /etc/passwd and /etc/group mounted over them, when the machine
// has none), with its folder /var/lib/velmora; "velmora-tarvix" is the program under test, "sudo"
// runs its command as it is, and "systemctl" only says what it was asked.
struct RootRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

RootRun runAsRootWithPrivateVarLib(const QString &script) {
    const QString scratch = makeTempFolder();
    const QString prelude = QStringLiteral(R"(set -e
mount -t tmpfs -o mode=0755 velmora-test /var/lib
if ! getent passwd velmora >/dev/null; then
  cp /etc/passwd "$T/passwd"; cp /etc/group "$T/group"
  echo "velmora:x:64990:" >>"$T/group"
  echo "velmora:x:64990:64990:Velmora Tarvix:/var/lib/velmora:/usr/sbin/nologin" >>"$T/passwd"
  mount --bind "$T/passwd" /etc/passwd
  mount --bind "$T/group" /etc/group
fi
install -d -o velmora -g velmora -m 0750 /var/lib/velmora
mkdir -p "$T/bin"
ln -s "$PROGRAM" "$T/bin/velmora-tarvix"
export PATH="$T/bin:$PATH"
unset VELMORA_DATA_DIR
sudo() { "$@"; }
systemctl() { echo "systemctl $*"; }
as_velmora() { setpriv --reuid=velmora --regid=velmora --clear-groups "$@"; }
cd "$T"
set +e
)");
    QFile file(scratch + QStringLiteral("/run.sh"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((prelude + script).toUtf8());
    file.close();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("T"), scratch);
    environment.insert(QStringLiteral("PROGRAM"), programPath());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("unshare"),
                  {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                   QStringLiteral("/bin/bash"), file.fileName()});
    process.closeWriteChannel();
    RootRun result;
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool canRunAsRootWithPrivateVarLib() {
    return ::geteuid() == 0 && QProcess::execute(QStringLiteral("unshare"),
                                                 {QStringLiteral("--mount"), QStringLiteral("true")}) == 0;
}

// The lines of a here-document: the answers of a scripted set-up.
QString hereDocument(const QByteArray &answers) {
    return QStringLiteral(" <<'END'\n") + QString::fromUtf8(answers) + QStringLiteral("END\n");
}

// A hotel whose rooms fill both usual columns: Chamonix-Resa's Type1 and AvailPro's Type2.
QString hotelWithBothColumns() {
    const QString hotel = hotelWithRooms();
    const QString name = QStringLiteral("setup-columns");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(hotelDatabasePath(hotel));
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("update t_Chambre set txtType2Chambre = 'STD'")));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return hotel;
}

// The service's account plants links in its own folder: a link in place of a hotel's folder is
// refused before anything is written, and its target is left as it was; links in place of the
// settings files are replaced, never followed.
TEST(SetupAsRoot, LinksPlantedByTheServiceAccountAreNeverFollowed) {
    if (!canRunAsRootWithPrivateVarLib())
        GTEST_SKIP() << "needs root and unshare --mount";
    const SetupScene scene;
    const QByteArray answers = "engine=sqlite\ndatabase=Hotel.db\ncustomer=C42\nowner=Hôtel du Lac\nserver=" +
                               scene.simulator.baseUrl().toUtf8() + "\n";
    const RootRun run = runAsRootWithPrivateVarLib(
        QStringLiteral("install -d -m 0755 /var/lib/victim\n"
                       "as_velmora ln -s /var/lib/victim /var/lib/velmora/paris\n"
                       "velmora-tarvix Setup:paris") +
        hereDocument(answers) +
        QStringLiteral("echo \"paris exit $?\"\n"
                       "stat -c '%U:%G %a' /var/lib/victim; ls -A /var/lib/victim | wc -l\n"
                       "printf 'secret\\n' >/var/lib/secret; chmod 0600 /var/lib/secret\n"
                       "install -d -o velmora -g velmora -m 0750 /var/lib/velmora/lyon\n"
                       "install -o velmora -g velmora -m 0600 '%1' /var/lib/velmora/lyon/Hotel.db\n"
                       "as_velmora ln -s /var/lib/secret /var/lib/velmora/lyon/Database.ini\n"
                       "as_velmora ln -s /var/lib/secret /var/lib/velmora/lyon/VelmoraTarvix.ini\n"
                       "velmora-tarvix Setup:lyon")
            .arg(hotelDatabasePath(scene.hotel)) +
        hereDocument(answers) +
        QStringLiteral("echo \"lyon exit $?\"\n"
                       "stat -c '%U:%G %a %F' /var/lib/secret /var/lib/velmora/lyon/Database.ini "
                       "/var/lib/velmora/lyon/VelmoraTarvix.ini\n"
                       "cat /var/lib/secret\n"));
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Setup : Le dossier /var/lib/velmora/paris est un lien "
                                                   "symbolique : refusé, un dossier à configurer doit "
                                                   "être un vrai dossier.\n")))
        << run.errors.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("paris exit 2\nroot:root 755\n0\n")))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("lyon exit 0\n"
                                                   "root:root 600 regular file\n"
                                                   "velmora:velmora 640 regular file\n"
                                                   "velmora:velmora 600 regular file\n"
                                                   "secret\n")))
        << run.output.toStdString() << run.errors.toStdString();
}

// A hotel's NAME is a name, a folder an absolute path: anything else is refused before a question
// is asked, and nothing is written anywhere.
TEST(SetupAsRoot, NamesThatAreNoHotelNamesWriteNothing) {
    if (!canRunAsRootWithPrivateVarLib())
        GTEST_SKIP() << "needs root and unshare --mount";
    const struct {
        const char *value;
        const char *reason;
    } cases[] = {
        {"..", "Setup : nom d'hôtel refusé : .. (de 1 à 32 lettres, chiffres, « - » ou « _ »)\n"},
        {".", "Setup : nom d'hôtel refusé : . (de 1 à 32 lettres, chiffres, « - » ou « _ »)\n"},
        {"a/b",
         "Setup : dossier refusé : a/b (un dossier se donne par son chemin absolu, /srv/hotel par exemple, "
         "un hôtel du service par son NOM)\n"},
        {"/var/lib/velmora/../x",
         "Setup : dossier refusé : /var/lib/velmora/../x (ni « . » ni « .. » dans le "
         "chemin)\n"},
        {"abcdefghijklmnopqrstuvwxyz0123456",
         "Setup : nom d'hôtel refusé : abcdefghijklmnopqrstuvwxyz0123456 (de "
         "1 à 32 lettres, chiffres, « - » ou « _ »)\n"},
    };
    QString script = QStringLiteral("chmod 1777 /var/lib; mkdir -p \"$T/here/a\"; cd \"$T/here/a\"\n");
    for (const auto &c : cases)
        script += QStringLiteral("velmora-tarvix 'Setup:%1' </dev/null; echo \"exit $?\"\n")
                      .arg(QLatin1String(c.value));
    script += QStringLiteral(
        "stat -c '%U:%G %a' /var/lib /var/lib/velmora; find /var/lib \"$T/here\" | sed \"s|$T|T|\" | "
        "LC_ALL=C sort\n");
    const RootRun run = runAsRootWithPrivateVarLib(script);
    QString expectedErrors;
    for (const auto &c : cases)
        expectedErrors += QString::fromUtf8(c.reason);
    EXPECT_EQ(run.errors.toStdString(), expectedErrors.toStdString());
    EXPECT_EQ(run.output.toStdString(),
              (QStringLiteral("exit 2\n").repeated(5) +
               QStringLiteral(
                   "root:root 1777\nvelmora:velmora 750\n/var/lib\n/var/lib/velmora\nT/here\nT/here/a\n"))
                  .toStdString());
}

// Setup of the single-hotel service's folder, as root: every file is the service's, its first
// update runs as velmora, and the line to start it names the unit of that folder. A folder that
// Setup did not create and that is not the service's keeps its mode.
TEST(SetupAsRoot, ServiceFolderIsTheServiceAccountsAndOtherFoldersKeepTheirMode) {
    if (!canRunAsRootWithPrivateVarLib())
        GTEST_SKIP() << "needs root and unshare --mount";
    const SetupScene scene;
    const QByteArray answers = "engine=sqlite\ndatabase=Hotel.db\ncustomer=C42\nowner=Hôtel du Lac\nserver=" +
                               scene.simulator.baseUrl().toUtf8() + "\n";
    const RootRun run = runAsRootWithPrivateVarLib(
        QStringLiteral("chmod 0700 /var/lib/velmora\n"
                       "install -o velmora -g velmora -m 0600 '%1' /var/lib/velmora/Hotel.db\n"
                       "velmora-tarvix Setup:/var/lib/velmora")
            .arg(hotelDatabasePath(scene.hotel)) +
        hereDocument(answers) +
        QStringLiteral(
            "echo \"service exit $?\"\n"
            "cd /var/lib/velmora && stat -c '%U:%G %a %n' . Database.ini VelmoraTarvix.ini Log Log/Log.db\n"
            "install -d -m 1777 /var/lib/shared\n"
            "install -m 0644 '%1' /var/lib/shared/Hotel.db\n"
            "velmora-tarvix Setup:/var/lib/shared")
            .arg(hotelDatabasePath(scene.hotel)) +
        hereDocument(answers) +
        QStringLiteral("echo \"shared exit $?\"\n"
                       "stat -c '%U:%G %a %n' /var/lib/shared /var/lib/shared/Database.ini\n"));
    EXPECT_TRUE(run.output.contains(
        QStringLiteral("\nPour lancer le service : systemctl enable --now velmora-tarvix\n"
                       "service exit 0\n"
                       "velmora:velmora 750 .\n"
                       "velmora:velmora 640 Database.ini\n"
                       "velmora:velmora 600 VelmoraTarvix.ini\n"
                       "velmora:velmora 750 Log\n"
                       "velmora:velmora 640 Log/Log.db\n")))
        << run.output.toStdString() << run.errors.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("shared exit 0\n"
                                                   "root:root 1777 /var/lib/shared\n"
                                                   "root:root 640 /var/lib/shared/Database.ini\n")))
        << run.output.toStdString() << run.errors.toStdString();
}

// The README's service example, run as it is written: only the hotel's file and the maker's
// server are this test's (the simulator on loopback).
TEST(SetupAsRoot, ReadmeServiceExampleRunsAsWritten) {
    if (!canRunAsRootWithPrivateVarLib())
        GTEST_SKIP() << "needs root and unshare --mount";
    ChannelSimulator simulator;
    serveConfiguration(simulator);
    const QString hotel = hotelWithBothColumns();
    QFile readme(QStringLiteral(VELMORA_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype marker =
        text.indexOf(QStringLiteral("<!-- The service's set-up: tests/app/SetupTest.cpp -->"));
    ASSERT_GE(marker, 0);
    const qsizetype start = text.indexOf(QStringLiteral("```sh\n"), marker) + 6;
    const QString example = text.mid(start, text.indexOf(QStringLiteral("```\n"), start) - start);
    ASSERT_TRUE(example.contains(QStringLiteral("/path/to/Hotel.db"))) << example.toStdString();
    ASSERT_TRUE(example.contains(QStringLiteral("server=https://www.velmora.fr\n"))) << example.toStdString();
    QString script = example;
    script.replace(QStringLiteral("/path/to/Hotel.db"), hotelDatabasePath(hotel));
    script.replace(QStringLiteral("server=https://www.velmora.fr\n"),
                   QStringLiteral("server=") + simulator.baseUrl() + QLatin1Char('\n'));
    const RootRun run = runAsRootWithPrivateVarLib(
        script + QStringLiteral(
                     "echo \"exit $?\"\n"
                     "cd /var/lib/velmora/paris && stat -c '%U:%G %a %n' . Hotel.db Database.ini "
                     "VelmoraTarvix.ini\n"
                     "grep -E '^cbx(AvailPro|ChamonixResa)(TypeChambre_Text|_Checked)=' VelmoraTarvix.ini | "
                     "LC_ALL=C sort\n"));
    EXPECT_TRUE(run.output.contains(QStringLiteral("\nVELMORA OK - ")))
        << run.output.toStdString() << run.errors.toStdString();
    EXPECT_TRUE(run.output.contains(
        QStringLiteral("Pour lancer le service : systemctl enable --now velmora-tarvix@paris\n"
                       "systemctl enable --now velmora-tarvix@paris\n"
                       "exit 0\n"
                       "velmora:velmora 750 .\n"
                       "velmora:velmora 600 Hotel.db\n"
                       "velmora:velmora 640 Database.ini\n"
                       "velmora:velmora 600 VelmoraTarvix.ini\n"
                       "cbxAvailProTypeChambre_Text=Type2\n"
                       "cbxAvailPro_Checked=True\n"
                       "cbxChamonixResaTypeChambre_Text=Type1\n"
                       "cbxChamonixResa_Checked=True\n")))
        << run.output.toStdString() << run.errors.toStdString();
}

} // namespace setup_test
