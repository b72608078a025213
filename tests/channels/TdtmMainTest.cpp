#include "channels/TdtmMain.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/IniFile.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace velmora;
using namespace velmora::test;

namespace {

// The channel module on a hotel database, with its data folder in the test's folder.
class TdtmMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(Engine::SQLite);
        qputenv("VELMORA_DATA_DIR", db->folder().toUtf8());
        resetDataFolderForTesting();
        database = db->openModule();
    }
    void TearDown() override {
        database.reset();
        qunsetenv("VELMORA_DATA_DIR");
        resetDataFolderForTesting();
    }
    QString iniPath() const { return db->folder() + QStringLiteral("/VelmoraTarvix.ini"); }
    void writeIni(const QByteArray &text) {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<TdtmDatabase> database;
};

const QByteArray ChannelKeys = "Chamonix-Resa_UserName=chamo\r\n"
                               "Chamonix-Resa_Password=0A1B2C\r\n"
                               "Chamonix-Resa_HotelId=0042\r\n"
                               "Chamonix-Resa_UpdateInventoryURL=https://chamonix.example/ui?a=1&b=2\r\n"
                               "Chamonix-Resa_GetBookingURL=https://chamonix.example/gb\r\n"
                               "AvailPro_UserName=Hôtel du Lac\r\n"
                               "AvailPro_Password=FFEE\r\n"
                               "AvailPro_HotelId=H-7\r\n"
                               "AvailPro_UpdateInventoryURL=https://availpro.example/ui\r\n"
                               "AvailPro_GetBookingURL=https://availpro.example/gb\r\n";

TEST_F(TdtmMainTest, ChannelKeysOfTheDatabaseSectionAreWrittenBackExactlyAsRead) {
    db->exec(QStringLiteral(
        "insert into t_Parametre (txtNomParametre, txtValeurParametre) values ('IdentifiantDb', 'H1')"));
    writeIni("[DataModule]\r\nLog_FileName=.\\Log\\Log.mdb\r\nLog_PurgeDelay=6\r\nDoNotKeepConnection=0\r\n"
             "AvailPro_UserName=not this one\r\nHoldPendingBookings=0\r\n[DataModule_H1]\r\n" +
             ChannelKeys);
    {
        TdtmMain module(*database);
        ASSERT_TRUE(module.IsLogOpen());
        EXPECT_TRUE(module.holdsPendingBookings()) << "switched off in another database's section only";
        EXPECT_EQ(module.channelSettings(AvailProId).userName, QStringLiteral("Hôtel du Lac"));
        EXPECT_EQ(module.channelSettings(ChamonixResaId).hotelId, QStringLiteral("0042"));
        EXPECT_EQ(module.channelSettings(ChamonixResaId).updateInventoryUrl,
                  QStringLiteral("https://chamonix.example/ui?a=1&b=2"));
    }
    IniFile ini(iniPath());
    ASSERT_TRUE(ini.load());
    IniFile original;
    original.loadFromText("[DataModule_H1]\r\n" + ChannelKeys);
    for (const QString &key : original.keys(QStringLiteral("DataModule_H1")))
        EXPECT_EQ(ini.value(QStringLiteral("DataModule_H1"), key),
                  original.value(QStringLiteral("DataModule_H1"), key))
            << key.toStdString();
    EXPECT_EQ(ini.value(QStringLiteral("DataModule"), QStringLiteral("AvailPro_UserName")),
              QStringLiteral("not this one"));
}

TEST_F(TdtmMainTest, EmptyIdentifierSharesTheModuleSectionAndDefaultsApply) {
    writeIni("[DataModule]\r\n" + ChannelKeys + "HoldPendingBookings=0\r\n");
    {
        TdtmMain module(*database);
        EXPECT_EQ(module.GetDatabaseId(false), QString());
        EXPECT_FALSE(module.holdsPendingBookings());
        EXPECT_EQ(module.channelSettings(AvailProId).password, QStringLiteral("FFEE"));
        EXPECT_EQ(module.logPurgeDelay(), 6);
        EXPECT_EQ(module.logFileName(), QStringLiteral(".\\Log\\Log.mdb"));
        module.channelSettings(AvailProId).hotelId = QStringLiteral("changed by the server");
    }
    IniFile ini(iniPath());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.value(QStringLiteral("DataModule"), QStringLiteral("AvailPro_HotelId")),
              QStringLiteral("changed by the server"));
    EXPECT_EQ(ini.value(QStringLiteral("DataModule"), QStringLiteral("Log_PurgeDelay")), QStringLiteral("6"));
    EXPECT_TRUE(QFile::exists(db->folder() + QStringLiteral("/Log/Log.db")));
}

TEST_F(TdtmMainTest, ChannelSelectionIsExactAndLogLinesBracketTheModule) {
    {
        TdtmMain module(*database);
        ASSERT_EQ(module.channels().size(), 2);
        EXPECT_EQ(&module.channelSettings(QStringLiteral("AVAILPRO")), &module.channels()[1].settings);
        EXPECT_EQ(&module.channelSettings(QStringLiteral("CHAMONIX-RESA")), &module.channels()[0].settings);
        EXPECT_THROW(module.channelSettings(QStringLiteral("AvailPro")), Error);
        EXPECT_FALSE(module.StopRequested);
    }
    QSqlDatabase log = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read-log"));
    log.setDatabaseName(db->folder() + QStringLiteral("/Log/Log.db"));
    ASSERT_TRUE(log.open());
    QSqlQuery query(log);
    ASSERT_TRUE(query.exec(QStringLiteral("select Texte from Log order by rowid")));
    QStringList lines;
    while (query.next())
        lines << query.value(0).toString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Arret du programme Velmora Tarvix - Version ")))
        << lines.last().toStdString();
    log.close();
    log = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("read-log"));
}

TEST_F(TdtmMainTest, FailingIdentifierReadFailsTheCreation) {
    db->exec(QStringLiteral("drop table t_Parametre"));
    EXPECT_THROW(TdtmMain module(*database), Error);
}

} // namespace
