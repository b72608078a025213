#include "common/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

void touch(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        saved = qgetenv("VELMORA_DATA_DIR");
        hadVariable = qEnvironmentVariableIsSet("VELMORA_DATA_DIR");
        qunsetenv("VELMORA_DATA_DIR");
        program = root.path() + "/program/";
        shared = root.path() + "/shared/";
        documents = root.path() + "/documents/Velmora/";
        for (const QString &folder : {program, shared, documents})
            QDir().mkpath(folder);
        setSearchFoldersForTesting({program, shared, documents});
        resetDataFolderForTesting();
    }
    void TearDown() override {
        if (hadVariable)
            qputenv("VELMORA_DATA_DIR", saved);
        setSearchFoldersForTesting({});
        resetDataFolderForTesting();
    }

    QTemporaryDir root;
    QString program, shared, documents;
    QByteArray saved;
    bool hadVariable = false;
};

} // namespace

TEST_F(DataFolderTest, FirstFolderHoldingTheFileIsKeptForLaterNames) {
    touch(program + "Database.ini");
    touch(shared + "Database.ini");
    EXPECT_EQ(GetDataFileName("Database.ini"), program + "Database.ini");
    EXPECT_EQ(DataFolder(), program);
    // Decided: later names go to the same folder whether or not they exist there.
    touch(shared + "VelmoraTarvix.ini");
    EXPECT_EQ(GetDataFileName("VelmoraTarvix.ini"), program + "VelmoraTarvix.ini");
}

TEST_F(DataFolderTest, LaterFoldersAreSearchedInOrder) {
    touch(documents + "Database.ini");
    EXPECT_EQ(GetDataFileName("Database.ini"), documents + "Database.ini");
    resetDataFolderForTesting();
    touch(shared + "Database.ini");
    EXPECT_EQ(GetDataFileName("Database.ini"), shared + "Database.ini");
}

TEST_F(DataFolderTest, FailedLookupLeavesTheFolderUndecided) {
    EXPECT_EQ(GetDataFileName("Database.ini"), "Database.ini");
    EXPECT_EQ(DataFolder(), "");
    touch(shared + "Database.ini");
    EXPECT_EQ(GetDataFileName("Database.ini"), shared + "Database.ini");
}

TEST_F(DataFolderTest, BackslashNamesAreLookedUpAsSlashes) {
    touch(shared + "Conf/Database.ini");
    EXPECT_EQ(GetDataFileName("Conf\\Database.ini"), shared + "Conf/Database.ini");
}

TEST_F(DataFolderTest, CanonicalResolvesDotsWhilePlainConcatenates) {
    touch(documents + "Database.ini");
    GetDataFileName("Database.ini");
    EXPECT_EQ(GetDataFileName("..\\..\\Data\\Db.mdb", true), root.path() + "/Data/Db.mdb");
    EXPECT_EQ(GetDataFileName(".\\Db.db", false), documents + "./Db.db");
    EXPECT_EQ(GetDataFileName("./Log/", true), documents + "Log/");
}

TEST_F(DataFolderTest, EnvironmentVariableDecidesWithoutLookup) {
    touch(program + "Database.ini");
    qputenv("VELMORA_DATA_DIR", (root.path() + "/elsewhere").toUtf8());
    EXPECT_EQ(GetDataFileName("Database.ini"), root.path() + "/elsewhere/Database.ini");
    EXPECT_EQ(DataFolder(), root.path() + "/elsewhere/");
}

TEST(CombinePath, ResolvesDotSegments) {
    struct Case {
        const char *folder, *name, *expected;
    } cases[] = {
        {"/srv/velmora/", "Db.db", "/srv/velmora/Db.db"},
        {"/srv/velmora", "Db.db", "/srv/velmora/Db.db"},
        {"/srv/velmora/", "..\\..\\Data\\Db.mdb", "/Data/Db.mdb"},
        {"/srv/velmora/", "./a/./b/../c", "/srv/velmora/a/c"},
        {"/srv/velmora/", "/abs/Db.db", "/abs/Db.db"},
        {"C:\\Users\\Public\\Documents\\Velmora\\", "..\\..\\Data\\Db.mdb", "C:/Users/Public/Data/Db.mdb"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CombinePath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

TEST(SettingPath, ReadsBackslashesAsSlashes) {
    EXPECT_EQ(settingPath("..\\Data\\Db.mdb"), "../Data/Db.mdb");
    EXPECT_EQ(settingPath("/var/lib/velmora/Db.db"), "/var/lib/velmora/Db.db");
}
