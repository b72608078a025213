#include "common/Error.h"
#include "support/TestDatabase.h"

#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

class SequenceRepairTest : public EngineTest {};

// A database from the schema files passes the check at its first start, and draws identifiers.
TEST_P(SequenceRepairTest, DatabaseFromTheSchemaFileIsInOrderAtItsFirstStart) {
    TdtmDatabase &m = module();
    EXPECT_EQ(m.CheckSequence(), 0);
    m.idGenerator().clearCache();
    const qint64 first = m.NewId();
    EXPECT_GE(first, 1);
    m.idGenerator().clearCache();
    EXPECT_GT(m.NewId(), first);
    EXPECT_EQ(m.CheckSequence(), 0);
}

// A largest identifier of 0 or 1 is below row 1 that the repair leaves: nothing else to insert.
// t_Sequence has lost the row that a SQLite database keeps there.
TEST_P(SequenceRepairTest, SmallLargestIdentifierIsRepairedThenInOrder) {
    struct Case {
        int largest;
        int fileMode;   // SQLite: in order only when t_Sequence keeps exactly one row
        int serverMode; // PostgreSQL, directly or through ODBC: in order when 1 exceeds the largest
    };
    const std::vector<Case> cases{
        // The drawn identifier leaves t_Sequence empty, not with its one row: a file database
        // is re-synchronised; on a server 1 > 0 is in order.
        {0, -3, 0},
        // 1 does not exceed 1: re-synchronised everywhere.
        {1, -3, -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.largest);
        destroyDtmDatabase();
        db = std::make_unique<TestDatabase>(GetParam());
        db->exec(QStringLiteral("delete from t_Sequence"));
        if (c.largest > 0)
            db->exec(QStringLiteral("insert into t_Resa (IdResa) values (%1)").arg(c.largest));
        TdtmDatabase &m = module();
        EXPECT_EQ(m.CheckSequence(), GetParam() == Engine::SQLite ? c.fileMode : c.serverMode);
        EXPECT_EQ(m.TransactionLevel(), 1);
        m.idGenerator().clearCache();
        EXPECT_GT(m.NewId(), c.largest);
        m.idGenerator().clearCache();
        EXPECT_EQ(m.CheckSequence(), 0);
    }
}

// A PostgreSQL column fed by a sequence it does not own: setval(pg_get_serial_sequence(...))
// answers NULL without an error, and the counter must be pushed forward another way.
TEST_P(SequenceRepairTest, SequenceNotOwnedByTheColumnIsPassedByDrawing) {
    if (GetParam() == Engine::SQLite)
        GTEST_SKIP() << "PostgreSQL only";
    // As a hand-made or restored table may have it: the counter outlives the column's ownership.
    db->exec(QStringLiteral("alter sequence t_sequence_idsequence_seq owned by none"));
    ASSERT_TRUE(
        db->scalar(QStringLiteral("select pg_get_serial_sequence('t_sequence', 'idsequence')")).isNull());
    db->exec(QStringLiteral("insert into t_Resa (IdResa) values (4200)"));
    TdtmDatabase &m = module();
    EXPECT_EQ(m.CheckSequence(), -3);
    EXPECT_EQ(m.TransactionLevel(), 1);
    m.idGenerator().clearCache();
    EXPECT_GT(m.NewId(), 4200);
    m.idGenerator().clearCache();
    EXPECT_EQ(m.CheckSequence(), 0);
}

TEST_P(SequenceRepairTest, SqliteSequenceWithoutAutoincrementIsRefused) {
    if (GetParam() != Engine::SQLite)
        GTEST_SKIP() << "SQLite only";
    db->exec(QStringLiteral("drop table t_Sequence"));
    db->exec(QStringLiteral("create table t_Sequence (IdSequence INTEGER PRIMARY KEY, txtSequence TEXT)"));
    TdtmDatabase &m = module();
    try {
        m.NewId();
        FAIL() << "identifiers reserved without AUTOINCREMENT";
    } catch (const Error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("AUTOINCREMENT"))) << e.what();
    }
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from t_Sequence")).toInt(), 0);
}

// Identifiers past 2^31-1: SQLite keys are 64-bit and the count goes on; the schemas of the
// server engines hold 32-bit keys, and the start stops with a message naming the table.
TEST_P(SequenceRepairTest, LargestIdentifierNearTheThirtyTwoBitLimit) {
    const bool sqlite = GetParam() == Engine::SQLite;
    const struct {
        qint64 largest;
        bool refused; // on the server engines
    } cases[] = {{2147483646LL, false}, {2147483647LL, true}, {5000000000LL, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.largest);
        destroyDtmDatabase();
        db = std::make_unique<TestDatabase>(GetParam());
        if (!sqlite && c.largest > 2147483647LL)
            continue; // a 32-bit column cannot even hold it
        db->exec(QStringLiteral("insert into t_Resa (IdResa) values (%1)").arg(c.largest));
        TdtmDatabase &m = module();
        m.setIdGenPacketSize(1);
        if (!sqlite && c.refused) {
            try {
                m.CheckSequence();
                ADD_FAILURE() << "no error";
            } catch (const Error &e) {
                EXPECT_EQ(
                    e.message(),
                    QStringLiteral("Plus aucun identifiant ne peut être attribué : la table t_Resa contient "
                                   "l'identifiant 2147483647 et sa clé IdResa est un entier de 32 bits (au "
                                   "plus 2147483647). Passez cette colonne en bigint, ou renumérotez la "
                                   "table."));
            }
            EXPECT_EQ(m.TransactionLevel(), 1);
            continue;
        }
        EXPECT_EQ(m.CheckSequence(), -3);
        m.idGenerator().clearCache();
        EXPECT_EQ(m.NewId(), c.largest + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SequenceRepairTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
