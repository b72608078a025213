#include "channels/PlanningChanges.h"
#include "common/Clock.h"
#include "support/TestDatabase.h"
#include "support/TimeZone.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using PlanningChangesTest = EngineTest;

TEST_P(PlanningChangesTest, OnlyBookingChangesAtOrAfterTheGivenTimeCount) {
    PlanningChanges changes(module());
    const QDateTime since(QDate(2024, 3, 10), QTime(14, 30, 15));
    EXPECT_FALSE(changes.HasPlanningChanges(since));

    struct Case {
        const char *kind;
        const char *time;
        bool expected;
    };
    const Case cases[] = {
        {"Création réservation", "2024-03-10 14:30:15", true},
        {"Mise à jour réservation", "2024-03-10 14:30:16", true},
        {"Suppression réservation", "2031-01-01 00:00:00", true},
        {"Suppression réservation", "2024-03-10 14:30:14", false},
        {"Création client", "2024-03-11 00:00:00", false},
        {"", "2024-03-11 00:00:00", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " at " + c.time);
        db->exec("delete from t_Modification");
        db->exec(QStringLiteral("insert into t_Modification (IdModification, txtCategorieModification, "
                                "dtModification) values (1, '%1', '%2')")
                     .arg(QString::fromUtf8(c.kind), QLatin1String(c.time)));
        EXPECT_EQ(changes.HasPlanningChanges(since), c.expected);
    }
}

void insertChange(TestDatabase &db, int id, const char *kind, const char *time) {
    db.exec(QStringLiteral("insert into t_Modification (IdModification, txtCategorieModification, "
                           "dtModification) values (%1, '%2', '%3')")
                .arg(id)
                .arg(QString::fromUtf8(kind), QLatin1String(time)));
}

// One row dated 2027 made a push at every look (every 10 s) until then: a date ahead is pushed
// once and said once; a row a few minutes ahead (clocks a little apart) counts as any other.
TEST_P(PlanningChangesTest, ChangeDatedAheadCountsOnceAndIsLoggedOnce) {
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 0, 0));
    setClockForTesting([now] { return now; });
    QStringList lines;
    PlanningChanges changes(module(), [&lines](const QString &line, LogKind) { lines << line; });
    const QDateTime since = now.addSecs(-60);
    db->exec("delete from t_Modification");
    insertChange(*db, 1, "Création réservation", "2027-05-01 10:00:00");
    EXPECT_TRUE(changes.HasPlanningChanges(since));
    EXPECT_FALSE(changes.HasPlanningChanges(since));
    EXPECT_FALSE(changes.HasPlanningChanges(since));
    EXPECT_EQ(lines, QStringList{"Modification de planning datée dans le futur : 01/05/2027 10:00:00"});

    insertChange(*db, 2, "Mise à jour réservation", "2026-12-13 10:04:59");
    EXPECT_TRUE(changes.HasPlanningChanges(since));
    EXPECT_TRUE(changes.HasPlanningChanges(since));
    EXPECT_EQ(lines.size(), 1);
    setClockForTesting({});
}

// A front-desk PC a year ahead: once 100 dates ahead were in the table, a later one from that PC
// was never seen, since the look read only the first 100 dates ahead. The look follows the
// identifier: each new row counts at the next look, once, and again neither later nor when its
// date comes.
TEST_P(PlanningChangesTest, EveryNewRowDatedAheadCountsOnceHoweverManyThereAre) {
    QDateTime now(QDate(2026, 12, 13), QTime(10, 0, 0));
    setClockForTesting([&now] { return now; });
    QStringList lines;
    PlanningChanges changes(module(), [&lines](const QString &line, LogKind) { lines << line; });
    const QDateTime since = now.addSecs(-60);
    db->exec("delete from t_Modification");
    for (int i = 1; i <= 150; ++i)
        insertChange(*db, i, "Création réservation",
                     QStringLiteral("2027-12-13 %1:%2:00")
                         .arg(i / 60, 2, 10, QLatin1Char('0'))
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                         .toLatin1()
                         .constData());
    EXPECT_TRUE(changes.HasPlanningChanges(since));
    EXPECT_FALSE(changes.HasPlanningChanges(since));
    EXPECT_EQ(lines.size(), 150);

    insertChange(*db, 151, "Mise à jour réservation", "2027-12-14 09:00:00");
    EXPECT_TRUE(changes.HasPlanningChanges(since));
    EXPECT_FALSE(changes.HasPlanningChanges(since));
    ASSERT_EQ(lines.size(), 151);
    EXPECT_EQ(lines.last(), "Modification de planning datée dans le futur : 14/12/2027 09:00:00");

    // The same date again, from another row: a change, said no more.
    insertChange(*db, 152, "Suppression réservation", "2027-12-14 09:00:00");
    EXPECT_TRUE(changes.HasPlanningChanges(since));
    EXPECT_EQ(lines.size(), 151);

    // A year later the rows' dates come: they were pushed already.
    now = QDateTime(QDate(2027, 12, 14), QTime(9, 0, 0));
    EXPECT_FALSE(changes.HasPlanningChanges(QDateTime(QDate(2027, 12, 13), QTime(0, 0, 0))));
    // A change dated now still counts.
    insertChange(*db, 153, "Création réservation", "2027-12-14 08:59:00");
    EXPECT_TRUE(changes.HasPlanningChanges(QDateTime(QDate(2027, 12, 13), QTime(0, 0, 0))));
    setClockForTesting({});
}

// On the autumn change to winter time, a change written at 02:00:18 (winter time) after a push
// at 02:58:01 (summer time) was never pushed: its local time sorts before the push's.
TEST_P(PlanningChangesTest, ChangeAfterThePushAcrossTheAutumnChangeCounts) {
    inZone("Europe/Paris", [this] {
        // 2026-10-25: 03:00 summer time (01:00 UTC) becomes 02:00 winter time.
        const QDateTime push = QDateTime(QDate(2026, 10, 25), QTime(0, 58, 1), Qt::UTC).toLocalTime();
        ASSERT_EQ(push.time(), QTime(2, 58, 1));
        const QDateTime now = QDateTime(QDate(2026, 10, 25), QTime(1, 10, 0), Qt::UTC).toLocalTime();
        setClockForTesting([now] { return now; });
        PlanningChanges changes(module());
        const struct {
            const char *time;
            bool expected;
        } cases[] = {
            {"2026-10-25 02:00:18", true},  // winter time, after the push
            {"2026-10-25 01:59:59", false}, // before the push, whichever time it is
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.time);
            db->exec("delete from t_Modification");
            insertChange(*db, 1, "Création réservation", c.time);
            EXPECT_EQ(changes.HasPlanningChanges(push), c.expected);
        }
        setClockForTesting({});
    });
}

INSTANTIATE_TEST_SUITE_P(Engines, PlanningChangesTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
