#include "database/DatabaseSettings.h"
#include "common/CommandLine.h"
#include "common/DataFolder.h"
#include "database/TdtmDatabase.h"
#include "support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class DatabaseSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        folder = QDir(makeTempFolder()).filePath(QStringLiteral("Velmora"));
        QDir().mkpath(folder);
        qputenv("VELMORA_DATA_DIR", folder.toUtf8());
        resetDataFolderForTesting();
    }
    void TearDown() override {
        setCommandLineArguments({});
        qunsetenv("VELMORA_DATA_DIR");
        resetDataFolderForTesting();
    }
    QString writeIni(const QByteArray &lines) {
        const QString path = folder + QStringLiteral("/Database.ini");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[dtmDatabase: TcxPropertiesStoreComponent]\r\n" + lines);
        return path;
    }
    QString folder;
};

TEST_F(DatabaseSettingsTest, SettingsFileFromTheCommandLine) {
    struct Case {
        QStringList arguments;
        QString expected;
    };
    const QString data = folder + QLatin1Char('/');
    const std::vector<Case> cases{
        {{}, data + QStringLiteral("Database.ini")},
        {{QStringLiteral("DB:/etc/velmora/Hotel.ini")}, QStringLiteral("/etc/velmora/Hotel.ini")},
        {{QStringLiteral("database:/srv/b.ini")}, QStringLiteral("/srv/b.ini")},
        // "db" with an empty value does not fall back to "database".
        {{QStringLiteral("db:"), QStringLiteral("database:/srv/b.ini")},
         data + QStringLiteral("Database.ini")},
        // A value starting with a dot is appended to the data folder as it is.
        {{QStringLiteral("db:.\\Autre.ini")}, data + QStringLiteral("./Autre.ini")},
    };
    for (const Case &c : cases) {
        setCommandLineArguments(c.arguments);
        EXPECT_EQ(DatabaseConfigFile(), c.expected) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(DatabaseSettingsTest, DefaultsCapAndServerMode) {
    DatabaseSettings s = DatabaseSettings::load(writeIni(""));
    EXPECT_EQ(s.IdGenPacketSize, 10);
    EXPECT_EQ(s.LogActif, 0);
    EXPECT_FALSE(s.isServerMode());

    for (const auto &[size, expected] :
         {std::pair{500, 100}, std::pair{100, 100}, std::pair{1, 1}, std::pair{0, 0}}) {
        s = DatabaseSettings::load(writeIni(QByteArray("IdGenPacketSize=") + QByteArray::number(size)));
        EXPECT_EQ(s.IdGenPacketSize, expected) << size;
    }

    s = DatabaseSettings::load(writeIni("DriverName=sqlserver\r\nDatabase=hotel"));
    EXPECT_FALSE(s.isSQLServerDriver()) << "the test is case-sensitive";
    EXPECT_TRUE(s.SQLDatabase.isEmpty());

    s = DatabaseSettings::load(writeIni("DriverName=SQLServer\r\nDatabase=hotel\r\nHostName=srv"));
    EXPECT_TRUE(s.isSQLServerDriver());
    EXPECT_EQ(s.SQLDatabase, QStringLiteral("hotel"));
    TdtmDatabase module(folder + QStringLiteral("/Database.ini"));
    EXPECT_EQ(module.DatabaseFullName(), QStringLiteral("srv"));
}

TEST_F(DatabaseSettingsTest, FileModeDatabaseNameResolvesAgainstTheDataFolder) {
    writeIni("Database=\"..\\Data\\Hotel.db\"");
    TdtmDatabase module(folder + QStringLiteral("/Database.ini"));
    EXPECT_EQ(module.DatabaseFullName(), QDir::cleanPath(folder + QStringLiteral("/../Data/Hotel.db")));

    writeIni("Database=/srv/hotel/Hotel.db");
    TdtmDatabase absolute(folder + QStringLiteral("/Database.ini"));
    EXPECT_EQ(absolute.DatabaseFullName(), QStringLiteral("/srv/hotel/Hotel.db"));
}

// An IPv6 address holds colons of its own: only brackets, or a single colon, set a port apart.
TEST(DatabaseSettingsHostTest, HostNameSplitsIntoServerAndPort) {
    const struct {
        const char *hostName;
        const char *host;
        int port;
    } cases[] = {
        {"db.hotel.lan", "db.hotel.lan", -1},
        {"db.hotel.lan:5433", "db.hotel.lan", 5433},
        {"127.0.0.1:1433", "127.0.0.1", 1433},
        {"[::1]:5432", "::1", 5432},
        {"[2001:db8::7]:1433", "2001:db8::7", 1433},
        {"[2001:db8::7]", "2001:db8::7", -1},
        {"2001:db8::7", "2001:db8::7", -1},
        {"::1", "::1", -1},
        {"fe80::1:5432", "fe80::1:5432", -1},
        {"db.hotel.lan:sql", "db.hotel.lan:sql", -1},
        {"", "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hostName);
        QString host;
        int port = 0;
        DatabaseSettings::splitHostName(QString::fromLatin1(c.hostName), host, port);
        EXPECT_EQ(host, QString::fromLatin1(c.host));
        EXPECT_EQ(port, c.port);
    }
}

} // namespace
