#include "common/Directories.h"
#include "common/Error.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

void makeFile(const QString &path, const QDateTime &written) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush(); // a later flush would set the time again
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
}

const QDateTime Noon(QDate(2009, 7, 14), QTime(12, 0, 0));

} // namespace

TEST(CheckDirectory, TrimsOneTrailingSeparatorFromTheCallersText) {
    QTemporaryDir dir;
    struct Case {
        QString given, trimmed;
    } cases[] = {
        {dir.path() + "/", dir.path()},
        {dir.path() + "\\", dir.path()},
        {dir.path() + "//", dir.path() + "/"},
        {dir.path(), dir.path()},
    };
    for (Case &c : cases) {
        EXPECT_TRUE(CheckDirectory(c.given, false));
        EXPECT_EQ(c.given, c.trimmed);
    }
    QString empty;
    EXPECT_THROW(CheckDirectory(empty, true), Error);
}

TEST(CheckDirectory, CreatesOnlyTheLastLevel) {
    QTemporaryDir dir;
    QString missing = dir.filePath("Log/");
    EXPECT_FALSE(CheckDirectory(missing, false));
    EXPECT_TRUE(CheckDirectory(missing, true));
    EXPECT_TRUE(QFileInfo(missing).isDir());
    QString deep = dir.filePath("a/b/c");
    EXPECT_FALSE(CheckDirectory(deep, true));
}

TEST(RequireDirectory, NamesTheTrimmedPathInItsMessage) {
    QTemporaryDir dir;
    QString path = dir.filePath("a/b/");
    try {
        RequireDirectory(path, false);
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QString("Impossible d'acceder au repertoire <%1>").arg(dir.filePath("a/b")));
    }
    try {
        RequireDirectory(path, true);
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(),
                  QString("Impossible de créer ou d'acceder au repertoire <%1>").arg(dir.filePath("a/b")));
    }
}

TEST(DeleteOldFiles, ComparesInTwoSecondSteps) {
    QTemporaryDir dir;
    makeFile(dir.filePath("at-noon.log"), Noon);
    makeFile(dir.filePath("before.log"), Noon.addSecs(-1));
    makeFile(dir.filePath("odd-second.log"), Noon.addSecs(1)); // 12:00:01 is 12:00:00 in two-second steps
    makeFile(dir.filePath("after.log"), Noon.addSecs(2));
    makeFile(dir.filePath("other.txt"), Noon.addDays(-1));
    makeFile(dir.filePath(".hidden.log"), Noon.addDays(-1));
    makeFile(dir.filePath("sub/old.log"), Noon.addDays(-1));

    EXPECT_EQ(DeleteOldFiles("*.log", dir.path() + "/", false, Noon), 3);
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left, QStringList({".hidden.log", "after.log", "other.txt"}));
    EXPECT_TRUE(QFile::exists(dir.filePath("sub/old.log")));
}

TEST(DeleteOldFiles, RecursesIntoSubFolders) {
    QTemporaryDir dir;
    makeFile(dir.filePath("a.log"), Noon.addDays(-3));
    makeFile(dir.filePath("one/b.LOG"), Noon.addDays(-3));
    makeFile(dir.filePath("one/two/c"), Noon.addDays(-3));
    makeFile(dir.filePath("one/two/new.log"), Noon.addDays(3));
    EXPECT_EQ(DeleteOldFiles("*.*", dir.path(), true, Noon), 3);
    EXPECT_TRUE(QFile::exists(dir.filePath("one/two/new.log")));
    EXPECT_THROW(DeleteOldFiles("*.log", dir.filePath("missing"), true, Noon), Error);
}

TEST(CompactJetDatabase, VacuumsAnExistingFileInPlace) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Db.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "compact-setup");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("CREATE TABLE t (x TEXT)"));
        ASSERT_TRUE(db.transaction());
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(query.exec("INSERT INTO t VALUES (hex(randomblob(500)))"));
        ASSERT_TRUE(query.exec("DELETE FROM t WHERE rowid > 1"));
        ASSERT_TRUE(db.commit());
        db.close();
    }
    QSqlDatabase::removeDatabase("compact-setup");
    const qint64 before = QFileInfo(path).size();

    CompactJetDatabase(path);
    EXPECT_LT(QFileInfo(path).size(), before);
    EXPECT_FALSE(QFile::exists(path + "comp"));

    EXPECT_THROW(CompactJetDatabase(dir.filePath("missing.db")), Error);
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.db")));
    const QString notDatabase = dir.filePath("text.db");
    {
        QFile file(notDatabase);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    EXPECT_THROW(CompactJetDatabase(notDatabase), Error);
}
