/*
 * Checks that each writer of the channel module's log stores its lines with the right kind in the
 * log's `Genre` column, and that an overbooking alert is also kept as a record the alert reader
 * returns. The fixture runs on SQLite with one single room and an AvailPro account aimed at the
 * simulator. The maker's server is given as a plain example address, so configuration and counter
 * updates fail and log errors. A separate test scans the channel sources so that none of them
 * opens the log database itself.
 */
#include "PendingHotel.h"
#include "channels/TdtmMain.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/PasswordCipher.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using velmora::sim::ChannelSimulator;

namespace {

// The log's lines as stored, in the order written: text and the number in `Genre`.
QList<QPair<QString, int>> storedLines(const QString &file) {
    // Rows come back in insertion order through `rowid`. A null `Genre` is returned as -1.
    QList<QPair<QString, int>> lines;
    {
        // The connection lives in an inner block so every handle is gone before `removeDatabase`,
        // which Qt expects for a connection it removes.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kind-reader"));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("select Texte, Genre from Log order by rowid")));
        while (query.next())
            lines.append({query.value(0).toString(), query.value(1).isNull() ? -1 : query.value(1).toInt()});
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("kind-reader"));
    return lines;
}

// The channel module on a hotel with one single room on the night of Sunday 10 March 2024, its
// AvailPro account pointed at the simulator and the maker's server at an address in clear.
class LogKindTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        setClockForTesting([] { return QDateTime(QDate(2024, 3, 9), QTime(9, 0)); });
        // SQLite only: the log reading below uses the SQLite driver.
        db = std::make_unique<TestDatabase>(Engine::SQLite);
        qputenv("VELMORA_DATA_DIR", db->folder().toUtf8());
        resetDataFolderForTesting();
        setDtmDatabase(db->openModule());
        db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('2024-03-10 00:00:00')"));
        insertRoom(*db, 201, "'SGL'", "NULL", "2020-01-01", "2030-01-01");
        QFile ini(db->folder() + QStringLiteral("/VelmoraTarvix.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The settings name the maker's server and the AvailPro account, with both AvailPro URLs
        // pointing at the simulator.
        ini.write(
            QStringLiteral("[Installation]\nCustomerId=C42\nOwner=Hotel\nServerURL=http://velmora.example\n"
                           "[DataModule]\nAvailPro_UserName=user\nAvailPro_Password=%1\n"
                           "AvailPro_HotelId=H1\nAvailPro_UpdateInventoryURL=%2\nAvailPro_GetBookingURL=%3\n")
                .arg(encipherPassword(QStringLiteral("pass"), ChannelPasswordKey),
                     simulator.url(ChannelSimulator::updateInventoryPath(AvailProId)),
                     simulator.url(ChannelSimulator::getBookingPath(AvailProId)))
                .toUtf8());
    }
    void TearDown() override {
        destroyDtmDatabase();
        qunsetenv("VELMORA_DATA_DIR");
        resetDataFolderForTesting();
        setClockForTesting({});
    }

    // `status` is placed before the bookings element, so a warning or failure can go with the list
    // of bookings.
    void answerBookings(const QByteArray &status, const QByteArray &bookings) {
        simulator.setResponse(
            ChannelSimulator::getBookingPath(AvailProId),
            {200,
             {},
             "<message>" + status + "<bookings hotelId=\"H1\">" + bookings + "</bookings></message>"});
    }

    ChannelSimulator simulator;
    std::unique_ptr<TestDatabase> db;
};

// Each writer stores its lines with their kinds: 0 information, 1 warning, 2 error, 3 alert.
TEST_F(LogKindTest, WritersStoreTheKindOfTheirLines) {
    QString logFile;
    {
        TdtmMain module(dtmDatabase());
        ASSERT_TRUE(module.IsLogOpen());
        logFile = module.log().fileName();
        // Both calls fail against the unreachable server, giving the two error lines.
        module.UpdateConfiguration(false);
        module.ReportCounters({});
        // An internet stay whose text is not a booking. The module ignores it with a warning line.
        insertInternetStay(*db, {900, QStringLiteral("R-9"), QStringLiteral("AvailPro"), 1,
                                 QStringLiteral("pas une réservation")});
        // A two-day simulation with type 1, giving the information line of the upload.
        module.UpdateAvailability(AvailProId, true, false, 2, 1);
        // Two single rooms asked for the night of the 10th, when the hotel has one.
        answerBookings(R"(<warning type="W" message="m"><comment>c</comment></warning>)",
                       R"(<booking id="A-1" action="Create" totalAmount="100.00" paidAmount="0" )"
                       R"(origin="Partner" lastModificationDate="2024-03-09T08:00:00"><rooms><room id="SGL">)"
                       R"(<stays><stay date="2024-03-10" quantity="2"/></stays></room></rooms></booking>)");
        // One fetch logs the channel's warning, the count of bookings retrieved and the
        // overbooking alert.
        module.GetBookings(AvailProId, false, 1);
        // A failure with no comment makes the fetch raise `Error` and log an error line with an
        // empty last field.
        answerBookings(R"(<failure type="Auth" message="refus"/>)", {});
        EXPECT_THROW(module.GetBookings(AvailProId, false, 1), Error);
    }
    const struct {
        const char *writer;
        // Matched as a prefix, because the rest of the line varies.
        QString line; // its beginning
        int genre;
    } cases[] = {
        {"the log's opening", QStringLiteral("Compactage des logs effectué avec succès"), 0},
        {"the configuration", QStringLiteral("Erreur lors de la mise à jour de la configuration : "), 2},
        {"the counter report", QStringLiteral("Impossible de mettre à jour le compteur Update: "), 2},
        {"the upload",
         QStringLiteral(
             "AVAILPRO : début de mise à jour des disponibilités sur 2 jour(s) avec type 1 (simulation)."),
         0},
        {"the pending bookings",
         QStringLiteral("AVAILPRO : réservation internet R-9 (AvailPro, n° 900) ignorée : "), 1},
        {"the booking retrieval", QStringLiteral("AVAILPRO : 1 réservation(s) récupérée(s)."), 0},
        {"a channel's warning", QStringLiteral("AVAILPRO : warning : W,m,c"), 1},
        {"the overbooking check",
         QStringLiteral(
             "AVAILPRO : surréservation : réservation A-1, type SGL, nuit du 10/03/2024 : 1 chambre(s) "
             "libre(s) pour 2 demandée(s)."),
         3},
        {"a channel's failure", QStringLiteral("AVAILPRO : error : Auth,refus,"), 2},
        {"the module's end", QStringLiteral("Arret du programme Velmora Tarvix - Version "), 0},
    };
    const QList<QPair<QString, int>> lines = storedLines(logFile);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.writer);
        int found = 0;
        for (const auto &[text, genre] : lines)
            if (text.startsWith(c.line)) {
                ++found;
                EXPECT_EQ(genre, c.genre) << text.toStdString();
            }
        // Each writer's line must appear exactly once.
        EXPECT_EQ(found, 1) << c.line.toStdString();
    }
    // The alert is also a record of the log's file, for the window's list of the day.
    const OverbookingAlert alert{QDateTime(QDate(2024, 3, 9), QTime(9, 0)),
                                 QStringLiteral("AVAILPRO"),
                                 QStringLiteral("A-1"),
                                 QStringLiteral("SGL"),
                                 QDate(2024, 3, 10),
                                 1,
                                 2};
    EXPECT_EQ(OverbookingAlertReader(logFile).since(QDateTime(QDate(2024, 3, 1), QTime(0, 0))),
              QList<OverbookingAlert>{alert});
}

// The log's file is the log library's: the channel work reaches it through the channel module's
// operation log and run history only.
TEST(LogFileAccess, NoFileOfTheChannelsOpensTheLogDatabase) {
    // VELMORA_SOURCE_DIR comes from the build, so the scan reads the sources themselves.
    const QString folder = QStringLiteral(VELMORA_SOURCE_DIR "/channels");
    ASSERT_TRUE(QDir(folder).exists());
    int files = 0;
    for (QDirIterator it(folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files);
         it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray text = file.readAll();
        ++files;
        for (const char *word : {"LogConnection", "QSqlDatabase", "QSQLITE"})
            EXPECT_FALSE(text.contains(word)) << file.fileName().toStdString() << " names " << word;
    }
    // More than 20 files must be read, so a wrong or empty folder cannot pass unnoticed.
    EXPECT_GT(files, 20);
}

} // namespace
