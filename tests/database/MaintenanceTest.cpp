#include "common/DateTime.h"
#include "common/Error.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QRegularExpression>

using namespace velmora;
using namespace velmora::test;

namespace {

class MaintenanceTest : public EngineTest {
protected:
    void addCalendarDays(const QDate &from, const QDate &to, const QDate &skip = {}) {
        db->exec(QStringLiteral("delete from t_Calendrier"));
        for (QDate d = from; d <= to; d = d.addDays(1))
            if (d != skip)
                db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('%1 00:00:00')")
                             .arg(d.toString(Qt::ISODate)));
    }
    int calendarRows() { return db->scalar(QStringLiteral("select count(*) from t_Calendrier")).toInt(); }
    QDate calendarEnd() {
        return fromDatabaseValue(db->scalar(QStringLiteral("select max(dtDate) from t_Calendrier"))).date();
    }
};

TEST_P(MaintenanceTest, EmptyCalendarIsGeneratedFromTheFloorToThreeYearsAhead) {
    const QDate today = QDate::currentDate();
    EXPECT_EQ(module().CheckCalendar(), 0);
    const QDate end = today.addDays(1095);
    EXPECT_EQ(calendarEnd(), end);
    EXPECT_EQ(calendarRows(), QDate(2005, 9, 1).daysTo(end) + 1);
    EXPECT_EQ(fromDatabaseValue(db->scalar(QStringLiteral("select min(dtDate) from t_Calendrier"))).date(),
              QDate(2005, 9, 1));
}

TEST_P(MaintenanceTest, CalendarIsExtendedOnlyWhenItEndsWithinTwoYears) {
    const QDate today = QDate::currentDate();
    struct Case {
        int endsInDays;
        QDate skipped; // a gap in the middle
        int expectedResult;
        int expectedEndInDays;
    };
    const QDate gap = today.addDays(-3);
    for (const Case c :
         {Case{700, {}, 0, 1095}, Case{800, {}, 0, 800}, Case{800, gap, -1, 800}, Case{10, gap, -1, 1095}}) {
        SCOPED_TRACE(testing::Message()
                     << "ends in " << c.endsInDays << (c.skipped.isValid() ? " with a gap" : ""));
        addCalendarDays(today.addDays(-10), today.addDays(c.endsInDays), c.skipped);
        EXPECT_EQ(module().CheckCalendar(), c.expectedResult);
        EXPECT_EQ(calendarEnd(), today.addDays(c.expectedEndInDays));
    }
}

TEST_P(MaintenanceTest, DatabaseVersion) {
    // The schema file gives a new database the version the program expects.
    TdtmDatabase &m = module();
    int version = 0;
    EXPECT_EQ(m.CheckDatabaseVersion(version), 0);
    EXPECT_EQ(version, 28);
    // A database without the row reads as version 1, and gets the row.
    db->exec(QStringLiteral("delete from t_Parametre where txtNomParametre='VersionDb'"));
    EXPECT_EQ(m.CheckDatabaseVersion(version), 27);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(db->scalar(QStringLiteral(
                             "select dblValeurParametre from t_Parametre where txtNomParametre='VersionDb'"))
                  .toInt(),
              1);
    db->exec(
        QStringLiteral("update t_Parametre set dblValeurParametre=30 where txtNomParametre='VersionDb'"));
    EXPECT_EQ(m.CheckDatabaseVersion(version), -2);
    db->exec(
        QStringLiteral("update t_Parametre set dblValeurParametre=27.6 where txtNomParametre='VersionDb'"));
    EXPECT_EQ(m.CheckDatabaseVersion(version), 0);
}

TEST_P(MaintenanceTest, SequenceIsResynchronisedOnceThenInOrder) {
    db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('2030-01-01 00:00:00')"));
    db->exec(QStringLiteral("insert into t_Resa (IdResa) values (4200)"));
    TdtmDatabase &m = module();
    EXPECT_EQ(m.CheckSequence(), -3);
    if (GetParam() == Engine::SQLite) {
        EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from t_Sequence")).toInt(), 1);
        EXPECT_EQ(db->scalar(QStringLiteral("select IdSequence from t_Sequence")).toInt(), 1);
    }
    m.idGenerator().clearCache();
    EXPECT_GT(m.NewId(), 4200);
    m.idGenerator().clearCache();
    EXPECT_EQ(m.CheckSequence(), 0);
    EXPECT_EQ(m.TransactionLevel(), 1);
}

TEST_P(MaintenanceTest, NextCompactDateRoundTrip) {
    TdtmDatabase &m = module();
    EXPECT_FALSE(m.GetNextCompactDate().isValid());
    const QDateTime when(QDate(2027, 3, 4), QTime(5, 6, 7));
    m.SetNextCompactDate(when);
    EXPECT_EQ(m.GetNextCompactDate(), when);
    m.SetNextCompactDate(when.addDays(1));
    EXPECT_EQ(m.GetNextCompactDate(), when.addDays(1));
}

TEST_P(MaintenanceTest, CompactionRunsInFileModeOnlyWhenDue) {
    TdtmDatabase &m = module();
    QString error = QStringLiteral("x");
    m.CompactDatabase(error);
    EXPECT_TRUE(error.isEmpty());
    if (GetParam() != Engine::SQLite) {
        EXPECT_FALSE(m.GetNextCompactDate().isValid()); // never in server mode
        return;
    }
    const QDateTime next = m.GetNextCompactDate();
    EXPECT_NEAR(QDateTime::currentDateTime().daysTo(next), 30, 1);
    EXPECT_TRUE(m.isConnected());
}

TEST_P(MaintenanceTest, MetadataMarksTheKeysAndNamesAMissingOne) {
    TdtmDatabase &m = module();
    m.LoadMetadata();
    EXPECT_TRUE(
        m.metadata().isPrimaryKey(QStringLiteral("T_SEJOURINTERNET"), QStringLiteral("idsejourinternet")));
    EXPECT_FALSE(m.metadata().isPrimaryKey(QStringLiteral("t_SejourInternet"),
                                           QStringLiteral("txtNomSejourInternet")));

    db->exec(QStringLiteral("drop table t_Pays"));
    try {
        m.LoadMetadata();
        FAIL() << "t_Pays is missing";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Champ <txtCodePays> non trouvé dans la table <t_Pays>"));
    }
}

TEST_P(MaintenanceTest, MetadataFallsBackToTheColumnTable) {
    db->writeIni(QStringLiteral("LogActif=1\nLogDir=\"%1/trace\"\n").arg(db->folder()));
    for (const auto &[table, column] : Metadata::primaryKeys())
        db->exec(QStringLiteral("insert into t_Champ (txtNomTable, txtNomChamp) values ('%1', '%2')")
                     .arg(table.toUpper(), column.toUpper()));
    db->exec(
        QStringLiteral("insert into t_Champ (txtNomTable, txtNomChamp) values ('t_Inconnue', 'IdInconnue')"));
    TdtmDatabase &m = module();
    m.metadata().setCatalogueUnavailableForTesting(true);
    m.LoadMetadata();
    EXPECT_TRUE(m.metadata().isPrimaryKey(QStringLiteral("t_Action"), QStringLiteral("IdAction")));
    EXPECT_FALSE(m.metadata().contains(QStringLiteral("t_Inconnue"), QStringLiteral("IdInconnue")));

    QFile trace(m.TraceFileName());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(trace.readAll());
    EXPECT_TRUE(text.contains(
        QStringLiteral("Unable to load metadata using SetSchemaInfo, application will use t_Champ table.")));
    EXPECT_TRUE(text.contains(
        QRegularExpression(QStringLiteral("Metadata loaded in \\d\\d\\.\\d\\d\\d seconds\\."))));
}

INSTANTIATE_TEST_SUITE_P(Engines, MaintenanceTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
