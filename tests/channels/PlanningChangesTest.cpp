#include "channels/PlanningChanges.h"
#include "support/TestDatabase.h"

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

INSTANTIATE_TEST_SUITE_P(Engines, PlanningChangesTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
