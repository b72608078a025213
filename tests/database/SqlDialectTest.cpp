#include "database/SqlDialect.h"
#include "database/TdtmDatabase.h"

#include <gtest/gtest.h>

using namespace velmora;

// There is no SQL Server here: its dialect is checked as statement text.
TEST(SqlDialect, StatementsPerEngine) {
    const SqlDialect sqlServer(SqlEngine::SQLServer), postgres(SqlEngine::PostgreSQL),
        sqlite(SqlEngine::SQLite);

    EXPECT_EQ(sqlServer.reserveIdentifiersSql(10),
              QStringLiteral(
                  "Insert Into t_Sequence (txtSequence) OUTPUT INSERTED.IdSequence select top 10 'X' from "
                  "t_Calendrier"));
    EXPECT_EQ(sqlServer.reserveIdentifiersSql(1),
              QStringLiteral("Insert Into t_Sequence (txtSequence) OUTPUT INSERTED.IdSequence Values ('X')"));
    EXPECT_EQ(sqlServer.reseedSequenceSql(4200),
              QStringLiteral("DBCC CHECKIDENT('t_Sequence', RESEED, 4200)"));
    EXPECT_EQ(sqlServer.selectFirstRowsSql(3, QStringLiteral("dtDate"), QStringLiteral("t_Calendrier")),
              QStringLiteral("select top 3 dtDate from t_Calendrier"));
    EXPECT_TRUE(sqlServer.reservationReturnsIdentifiers());
    EXPECT_TRUE(sqlServer.isServer());
    const QString name = QStringLiteral("velmora_reseed");
    EXPECT_EQ(sqlServer.savepointSql(name), QStringLiteral("SAVE TRANSACTION velmora_reseed"));
    EXPECT_EQ(sqlServer.rollbackToSavepointSql(name), QStringLiteral("ROLLBACK TRANSACTION velmora_reseed"));
    EXPECT_EQ(sqlServer.releaseSavepointSql(name), QString());
    EXPECT_EQ(postgres.savepointSql(name), QStringLiteral("SAVEPOINT velmora_reseed"));
    EXPECT_EQ(postgres.rollbackToSavepointSql(name), QStringLiteral("ROLLBACK TO SAVEPOINT velmora_reseed"));
    EXPECT_EQ(postgres.releaseSavepointSql(name), QStringLiteral("RELEASE SAVEPOINT velmora_reseed"));

    EXPECT_EQ(
        postgres.reserveIdentifiersSql(10),
        QStringLiteral("Insert Into t_Sequence (txtSequence) select 'X' from t_Calendrier LIMIT 10 RETURNING "
                       "IdSequence"));
    EXPECT_EQ(postgres.reseedSequenceSql(4200),
              QStringLiteral("select setval(pg_get_serial_sequence('t_sequence', 'idsequence'), 4200)"));
    EXPECT_EQ(postgres.selectFirstRowsSql(3, QStringLiteral("dtDate"), QStringLiteral("t_Calendrier")),
              QStringLiteral("select dtDate from t_Calendrier LIMIT 3"));

    // SQLite holds the write lock during a reservation and reads the maximum afterwards.
    EXPECT_EQ(sqlite.reserveIdentifiersSql(10),
              QStringLiteral("Insert Into t_Sequence (txtSequence) select 'X' from t_Calendrier LIMIT 10"));
    EXPECT_FALSE(sqlite.reservationReturnsIdentifiers());
    EXPECT_FALSE(sqlite.isServer());
}

TEST(SqlDialect, DateTimesAreBoundAsNaiveLocalValues) {
    const QDateTime moment(QDate(2024, 5, 10), QTime(8, 5, 9));
    for (SqlEngine engine : {SqlEngine::SQLite, SqlEngine::PostgreSQL})
        EXPECT_EQ(SqlDialect(engine).dateTimeParameter(moment, false),
                  QVariant(QStringLiteral("2024-05-10 08:05:09")));
    // Through ODBC the fields are bound as they stand.
    const QDateTime day =
        SqlDialect(SqlEngine::SQLServer).dateTimeParameter(QDate(2024, 5, 10), true).toDateTime();
    EXPECT_EQ(day.date(), QDate(2024, 5, 10));
    EXPECT_EQ(day.time(), QTime(0, 0));
    EXPECT_EQ(SqlDialect(SqlEngine::SQLServer).dateTimeParameter(moment, true).toDateTime().time(),
              QTime(8, 5, 9));
    EXPECT_TRUE(SqlDialect(SqlEngine::SQLite).dateTimeParameter(QVariant(), false).isNull());
}

TEST(SqlDialect, ResyncStatementCoversTheIdentifiedTables) {
    const QString sql = TdtmDatabase::resyncIdSql();
    EXPECT_TRUE(sql.startsWith(QStringLiteral(
        "select MAX(ID) as MaxId FROM\n(\nselect MAX(IdAction) as ID from t_action\nunion\n")));
    EXPECT_TRUE(sql.endsWith(QStringLiteral("select MAX(IdUtilisateur) as ID from t_Utilisateur\n)\nas t")));
    EXPECT_EQ(sql.count(QStringLiteral("union")), 21);
}
