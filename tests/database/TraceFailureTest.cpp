#include "common/Error.h"
#include "database/TraceLog.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace velmora;
using namespace velmora::test;

namespace {

// A trace that cannot be written (its folder removed while the program runs) must not leave a
// transaction open behind the error: on SQLite it would hold the write lock of every program.
class TraceFailureTest : public EngineTest {
protected:
    void enableTrace() {
        db->writeIni(QStringLiteral("LogActif=1\nLogDir=\"%1/trace\"\n").arg(db->folder()));
    }
    void removeTraceFolder() {
        ASSERT_TRUE(QDir(db->folder() + QStringLiteral("/trace")).removeRecursively());
    }
    // Fails (busy or idle in transaction) when the module's transaction is still open.
    void expectNothingOpen() {
        if (GetParam() == Engine::SQLite) {
            db->exec(QStringLiteral("insert into t_Pays (txtCodePays) values ('DE')"));
        } else {
            EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from pg_stat_activity where datname = "
                                                "current_database() and state like 'idle in transaction%'"))
                          .toInt(),
                      0);
        }
        EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from t_Pays where txtCodePays = 'FR'")).toInt(),
                  0);
    }
};

TEST_P(TraceFailureTest, RollbackReachesTheDatabaseWhenTheTraceFails) {
    enableTrace();
    TdtmDatabase &m = module();
    m.StartTransaction();
    m.ExecuteSQL(QStringLiteral("insert into t_Pays (txtCodePays) values ('FR')"), false);
    removeTraceFolder();
    if (GetParam() == Engine::SQLite) {
        // A nested start whose trace fails is undone and leaves the counter where it was.
        EXPECT_THROW(m.StartTransaction(), Error);
        EXPECT_EQ(m.TransactionLevel(), 2);
    }
    EXPECT_THROW(m.Rollback(), Error);
    EXPECT_EQ(m.TransactionLevel(), 1);
    expectNothingOpen();
}

INSTANTIATE_TEST_SUITE_P(Engines, TraceFailureTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace

TEST(TraceLogWrite, FullDiskRaisesAsAnUnwritableFile) {
    ensureApplication();
    const QString folder = makeTempFolder();
    TraceLog trace;
    trace.open(folder, 30);
    trace.write(QStringLiteral("first"));
    ASSERT_TRUE(QFile::remove(trace.fileName()));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), trace.fileName()));
    try {
        trace.write(QStringLiteral("second"));
        FAIL() << "no error on a full disk";
    } catch (const Error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Impossible d'écrire dans le fichier de log")))
            << e.what();
    }
}

// The trace folder may be shared (a LogDir of /var/log, a folder of another program): the purge
// takes only files named as this program names its traces.
TEST(TraceLogPurge, DeletesOnlyTheProgramsOwnTraceFiles) {
    ensureApplication();
    const QString folder = makeTempFolder();
    const QDateTime old = QDateTime::currentDateTime().addDays(-40);
    const QStringList names = {
        "2020_0101_0000_1234.log",    // own
        "2021_1231_2359_4194304.log", // own, a long thread number
        "syslog.log",                 // another program's
        "2020_0101_0000_1234.log.1",  // rotated by another tool
        "x2020_0101_0000_1234.log",   // a prefix
        "2020_0101_0000_123.log",     // thread number too short
        "2020_01_01_0000_1234.log",   // another date form
        "backup.LOG",
    };
    for (const QString &name : names) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush();
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    TraceLog trace;
    trace.open(folder, 30);
    QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    left.removeOne(QFileInfo(trace.fileName()).fileName());
    EXPECT_EQ(left,
              QStringList({"2020_0101_0000_123.log", "2020_0101_0000_1234.log.1", "2020_01_01_0000_1234.log",
                           "backup.LOG", "syslog.log", "x2020_0101_0000_1234.log"}));
}
