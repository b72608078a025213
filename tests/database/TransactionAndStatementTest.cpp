#include "common/Error.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace velmora;
using namespace velmora::test;

namespace {

class StatementTest : public EngineTest {
protected:
    QStringList transactionLines() {
        QFile file(dtmDatabase().TraceFileName());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("Transaction ")))
                lines << line.mid(18); // after "MMDD hh:mm:ss.zzz "
        return lines;
    }
    void enableTrace() {
        db->writeIni(QStringLiteral("LogActif=1\nLogDir=\"%1/trace\"\n").arg(db->folder()));
    }
};

TEST_P(StatementTest, NestedTransactionsAreNumberedAndTraced) {
    enableTrace();
    TdtmDatabase &m = module();
    m.StartTransaction();
    m.StartTransaction();
    EXPECT_EQ(m.TransactionLevel(), 3);
    m.ExecuteSQL(QStringLiteral("insert into t_Pays (txtCodePays, txtNomPays) values ('FR', 'France')"),
                 false);
    m.Commit();
    m.Commit();
    EXPECT_EQ(m.TransactionLevel(), 1);
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from t_Pays")).toInt(), 1);

    QStringList expected;
    if (GetParam() == Engine::SQLite)
        expected = {"Transaction starting with ID <1>", "Transaction starting with ID <2>",
                    "Transaction commiting with ID <2>", "Transaction commiting with ID <1>"};
    else
        expected = {"Transaction starting with ID <1>", "Transaction commiting with ID <1>"};
    EXPECT_EQ(transactionLines(), expected);
}

TEST_P(StatementTest, RollbackUndoesAndIsTracedTwiceWhenItReachesTheDriver) {
    enableTrace();
    TdtmDatabase &m = module();
    m.StartTransaction();
    m.ExecuteSQL(QStringLiteral("insert into t_Pays (txtCodePays) values ('DE')"), false);
    m.StartTransaction();
    m.ExecuteSQL(QStringLiteral("insert into t_Pays (txtCodePays) values ('IT')"), false);
    m.Rollback(); // inner level
    m.Rollback();
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from t_Pays")).toInt(), 0);

    const QStringList lines = transactionLines();
    QStringList expected;
    if (GetParam() == Engine::SQLite)
        expected = {"Transaction starting with ID <1>",    "Transaction starting with ID <2>",
                    "Transaction rollbacking with ID <2>", "Transaction rollbacking with ID <2>",
                    "Transaction rollbacking with ID <1>", "Transaction rollbacking with ID <1>"};
    else
        expected = {"Transaction starting with ID <1>", "Transaction rollbacking with ID <2>",
                    "Transaction rollbacking with ID <1>", "Transaction rollbacking with ID <1>"};
    EXPECT_EQ(lines, expected);
}

TEST_P(StatementTest, InnerRollbackKeepsTheOuterWorkInFileMode) {
    TdtmDatabase &m = module();
    m.StartTransaction();
    m.ExecuteSQL(QStringLiteral("insert into t_Pays (txtCodePays) values ('DE')"), false);
    m.StartTransaction();
    m.ExecuteSQL(QStringLiteral("insert into t_Pays (txtCodePays) values ('IT')"), false);
    m.Rollback();
    m.Commit();
    // File mode undoes the inner level alone; server mode only moves the counter inside.
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from t_Pays")).toInt(),
              GetParam() == Engine::SQLite ? 1 : 2);
}

TEST_P(StatementTest, ExecuteSqlGuards) {
    TdtmDatabase &m = module();
    db->exec(QStringLiteral("insert into t_Pays (txtCodePays, txtNomPays) values ('FR', 'France')"));
    db->exec(QStringLiteral("insert into t_Pays (txtCodePays, txtNomPays) values ('BE', 'Belgique')"));

    EXPECT_EQ(
        m.ExecuteSQL(QStringLiteral("SELECT txtNomPays FROM t_Pays WHERE txtCodePays='FR'"), false, false)
            .toString(),
        QStringLiteral("France"));
    EXPECT_TRUE(
        m.ExecuteSQL(QStringLiteral("select txtNomPays from t_Pays where txtCodePays='XX'"), false).isNull());

    const QString leadingBlank = QStringLiteral(" select count(*) from t_Pays");
    try {
        m.ExecuteSQL(leadingBlank, false, false);
        FAIL() << "a statement not starting with select must need updates allowed";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Mise à jour via SQL non autorisée.\r\n") + leadingBlank);
    }

    const QString twoRows = QStringLiteral("update t_Pays set txtNomPays='X'");
    try {
        m.ExecuteSQL(twoRows, false);
        FAIL() << "two rows must be refused";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Mise à jour de plusieurs lignes à la fois non autorisée.\r\n") + twoRows);
    }
    // The check comes after execution: outside a transaction the change stays.
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from t_Pays where txtNomPays='X'")).toInt(), 2);
    EXPECT_EQ(m.ExecuteSQL(twoRows, true).toInt(), 2);
}

TEST_P(StatementTest, DriverErrorsPassUnchanged) {
    // The engine's own words for this statement: SQLite reads "nothing" as a keyword, PostgreSQL
    // looks for the table first (the test cluster answers in English).
    const QString engineText = GetParam() == Engine::SQLite
                                   ? QStringLiteral("near \"nothing\": syntax error")
                                   : QStringLiteral("relation \"t_nowhere\" does not exist");
    TdtmDatabase &m = module();
    try {
        m.ExecuteSQL(QStringLiteral("select nothing from t_Nowhere"), false);
        FAIL();
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains(engineText)) << e.message().toStdString();
    }
    // A failed start leaves the counter as it was.
    EXPECT_EQ(m.TransactionLevel(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, StatementTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace

namespace {

// A COMMIT refused by SQLite (another program reading the database holds a shared lock that
// the commit cannot get past within the busy timeout) must not leave a transaction open behind
// a counter that says none is.
TEST(TransactionFailure, FailedCommitLeavesNothingOpen) {
    TestDatabase db(Engine::SQLite);
    auto module = db.openModule();
    QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
    reader.setDatabaseName(db.databaseName());
    reader.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    ASSERT_TRUE(reader.open());
    {
        QSqlQuery shared(reader);
        ASSERT_TRUE(shared.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(shared.exec(QStringLiteral("select count(*) from t_Pays")));
        ASSERT_TRUE(shared.next());

        QSqlQuery busy(module->GetConnection());
        ASSERT_TRUE(busy.exec(QStringLiteral("PRAGMA busy_timeout = 100")));
        module->StartTransaction();
        module->ExecuteSQL(QStringLiteral("insert into t_Pays (txtCodePays) values ('NL')"), false);
        try {
            module->Commit();
            FAIL() << "the reader's shared lock should refuse the commit";
        } catch (const Error &) {
            module->Rollback(); // what every caller does on failure
        }
        EXPECT_EQ(module->TransactionLevel(), 1);
        shared.exec(QStringLiteral("COMMIT"));
    }
    reader.close();
    reader = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));

    // The module works on: a new transaction starts, writes and commits.
    module->StartTransaction();
    module->ExecuteSQL(QStringLiteral("insert into t_Pays (txtCodePays) values ('LU')"), false);
    module->Commit();
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from t_Pays")).toInt(), 1);
}

} // namespace
