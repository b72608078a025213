#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

using namespace velmora;
using namespace velmora::test;

namespace {

// Another program (the sqlite3 shell) holds the write lock of the hotel database for two
// seconds; the module's statements wait for it instead of failing.
class SqliteLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(Engine::SQLite);
        db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('2030-01-01 00:00:00')"));
        setDtmDatabase(db->openModule());
    }
    void TearDown() override {
        destroyDtmDatabase();
        if (holder.state() != QProcess::NotRunning)
            holder.waitForFinished(10000);
        db.reset();
    }
    void holdWriteLock(const QString &code) {
        holder.start(QStringLiteral("sqlite3"), {db->databaseName()});
        ASSERT_TRUE(holder.waitForStarted());
        holder.write(QStringLiteral("BEGIN IMMEDIATE;\ninsert into t_Pays (txtCodePays) values ('%1');\n"
                                    ".shell sleep 2\nCOMMIT;\n")
                         .arg(code)
                         .toUtf8());
        holder.waitForBytesWritten(5000);
        holder.closeWriteChannel();
        // Wait until the lock is really taken: the row is not visible yet and a write would block.
        QThread::msleep(400);
    }

    std::unique_ptr<TestDatabase> db;
    QProcess holder;
};

TEST_F(SqliteLockTest, StatementTransactionAndIdentifierWaitForTheLock) {
    struct Step {
        const char *name;
        std::function<void()> run;
    };
    const std::vector<Step> steps{
        {"statement",
         [] {
             dtmDatabase().ExecuteSQL(QStringLiteral("insert into t_Pays (txtCodePays) values ('S1')"),
                                      false);
         }},
        {"transaction",
         [] {
             dtmDatabase().StartTransaction();
             dtmDatabase().ExecuteSQL(QStringLiteral("insert into t_Pays (txtCodePays) values ('T1')"),
                                      false);
             dtmDatabase().Commit();
         }},
        {"identifier", [] { dtmDatabase().NewId(); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        dtmDatabase().idGenerator().clearCache();
        holdWriteLock(QString::fromLatin1(step.name).left(2));
        QElapsedTimer timer;
        timer.start();
        EXPECT_NO_THROW(step.run());
        EXPECT_GE(timer.elapsed(), 1000) << "the lock was not held; the test proves nothing";
        ASSERT_TRUE(holder.waitForFinished(10000));
        EXPECT_TRUE(holder.readAllStandardError().isEmpty());
    }
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from t_Pays")).toInt(),
              5); // three held-lock rows and two of ours
}

} // namespace
