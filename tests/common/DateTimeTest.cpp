#include "common/DateTime.h"
#include "common/Iso8601.h"
#include "database/SqlDialect.h"
#include "support/TimeZone.h"

#include <QFile>

#include <limits>

#include <gtest/gtest.h>

using velmora::test::inZone;

using namespace velmora;

TEST(DateTime, DatabaseValuesInEveryFormTheDriversDeliver) {
    const QDateTime may10(QDate(2024, 5, 10), QTime(0, 0));
    struct Case {
        QVariant value;
        QDateTime expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("2024-05-10"), may10},
        {QStringLiteral("2024-05-10 00:00:00"), may10},
        {QStringLiteral("2024-05-10T08:05"), QDateTime(QDate(2024, 5, 10), QTime(8, 5))},
        {QStringLiteral("2024-05-10 08:05:09"), QDateTime(QDate(2024, 5, 10), QTime(8, 5, 9))},
        {QStringLiteral("2024-05-10 08:05:09.5"), QDateTime(QDate(2024, 5, 10), QTime(8, 5, 9, 500))},
        {QStringLiteral("9999-12-31 23:59:59.136"), maxDateTime()},
        {QDateTime(QDate(2024, 5, 10), QTime(8, 0), Qt::UTC), QDateTime(QDate(2024, 5, 10), QTime(8, 0))},
        {QDate(2024, 5, 10), may10},
        {QStringLiteral("45422"), may10}, // a day number
        {QStringLiteral("2024-13-10 00:00:00"), QDateTime()},
        {QStringLiteral("2024-05-10 0x:00"), QDateTime()},
        {QVariant(QMetaType(QMetaType::QString)), QDateTime()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fromDatabaseValue(c.value), c.expected) << c.value.toString().toStdString();
}

TEST(DateTime, DayNumbersBothWays) {
    EXPECT_EQ(toDayNumber(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(toDayNumber(QDate(2024, 5, 10)), 45422);
    EXPECT_DOUBLE_EQ(toDayNumber(QDateTime(QDate(2024, 5, 10), QTime(12, 0))), 45422.5);
    EXPECT_EQ(fromDayNumber(45422.5), QDateTime(QDate(2024, 5, 10), QTime(12, 0)));
    EXPECT_EQ(toDatabaseText(QDateTime(QDate(2024, 5, 10), QTime(8, 5, 9, 999))),
              QStringLiteral("2024-05-10 08:05:09"));
}

TEST(DateTime, DayNumbersOutsideTheYears1To9999NameNoDate) {
    // A settings file or a database text may hold any number; none of these may reach a date.
    struct Case {
        double dayNumber;
        QDateTime expected;
    };
    const std::vector<Case> cases{
        {-693593, QDateTime(QDate(1, 1, 1), QTime(0, 0))},
        {2958465.5, QDateTime(QDate(9999, 12, 31), QTime(12, 0))},
        {-693593.5, QDateTime()},
        {2958466, QDateTime()},
        {-2147483649.0, QDateTime()},
        {1e300, QDateTime()},
        {std::numeric_limits<double>::infinity(), QDateTime()},
        {-std::numeric_limits<double>::infinity(), QDateTime()},
        {std::numeric_limits<double>::quiet_NaN(), QDateTime()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fromDayNumber(c.dayNumber), c.expected) << c.dayNumber;
    EXPECT_EQ(fromDatabaseValue(QStringLiteral("nan")), QDateTime());
    EXPECT_EQ(fromDatabaseValue(QStringLiteral("-2147483649")), QDateTime());
}

TEST(DateTime, DaylightSavingGapsNeverGiveInvalidValuesOrEmptyTexts) {
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Paris")))
        GTEST_SKIP() << "no time-zone data";
    inZone("Europe/Paris", [] {
        // 02:30 does not exist on 31 March 2024 in Paris: the clock goes from 02:00 to 03:00.
        const QDateTime skipped = localDateTime(QDate(2024, 3, 31), QTime(2, 30));
        EXPECT_TRUE(skipped.isValid());
        EXPECT_EQ(skipped.time(), QTime(3, 30));
        EXPECT_TRUE(ISO8601ToDateTime(QStringLiteral("2024-03-31T02:15:00")).isValid());
        EXPECT_TRUE(fromDatabaseValue(QStringLiteral("2024-03-31 02:15:00")).isValid());
        EXPECT_EQ(toDatabaseText(QDateTime(QDate(2024, 3, 31), QTime(2, 30))),
                  QStringLiteral("2024-03-31 02:30:00"));
        EXPECT_EQ(localDateTime(QDate(2024, 3, 31), QTime(4, 0)).time(),
                  QTime(4, 0)); // after the gap: unchanged
    });
    inZone("America/Santiago", [] {
        // Midnight does not exist on 8 September 2024 in Santiago; the day is still bound as a day.
        EXPECT_EQ(SqlDialect(SqlEngine::SQLite).dateTimeParameter(QDate(2024, 9, 8), false),
                  QVariant(QStringLiteral("2024-09-08 00:00:00")));
        const QDateTime odbcDay =
            SqlDialect(SqlEngine::SQLServer).dateTimeParameter(QDate(2024, 9, 8), true).toDateTime();
        EXPECT_EQ(odbcDay.date(), QDate(2024, 9, 8));
        EXPECT_EQ(odbcDay.time(), QTime(0, 0));
        EXPECT_TRUE(fromDatabaseValue(QStringLiteral("2024-09-08 00:00:00")).isValid());
    });
}

// What a service under LANG=C.UTF-8 or an English desktop would give through the locale: the
// French form must not depend on it.
TEST(DateTime, FrenchTextWhateverTheLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        QDateTime value;
        const char *expected;
    } moments[] = {
        {QDateTime(QDate(2026, 12, 13), QTime(10, 17, 59)), "13/12/2026 10:17:59"},
        {QDateTime(QDate(2027, 1, 5), QTime(7, 3, 9, 456)), "05/01/2027 07:03:09"},
        {QDateTime(QDate(2024, 7, 1), QTime(23, 0)), "01/07/2024 23:00:00"},
        {QDateTime(), ""},
    };
    for (const auto &m : moments)
        EXPECT_EQ(toFrenchText(m.value), QString::fromUtf8(m.expected)) << m.expected;
    EXPECT_EQ(toFrenchText(QDate(2024, 3, 1)), QStringLiteral("01/03/2024"));
    EXPECT_EQ(toFrenchText(QDate()), QString());
    // A summer moment in a zone with daylight saving carries no zone name or offset.
    inZone("Europe/Paris", [] {
        EXPECT_EQ(toFrenchText(QDateTime(QDate(2024, 7, 15), QTime(10, 0))),
                  QStringLiteral("15/07/2024 10:00:00"));
    });
    QLocale::setDefault(previous);
}
