#include "common/DateTime.h"

#include <gtest/gtest.h>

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
