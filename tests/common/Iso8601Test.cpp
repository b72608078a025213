#include "common/Iso8601.h"
#include "common/Error.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Iso8601, WritesTheFourForms) {
    const QDateTime value(QDate(2009, 7, 14), QTime(8, 5, 9, 999));
    EXPECT_EQ(DateTimeToISO8601(true, true, value), "2009-07-14T08:05:09");
    EXPECT_EQ(DateTimeToISO8601(true, false, value), "07-14T08:05:09");
    EXPECT_EQ(DateTimeToISO8601(false, true, value), "2009-07-14");
    EXPECT_EQ(DateTimeToISO8601(false, false, value), "07-14");
    EXPECT_EQ(DateTimeToISO8601(false, true, QDateTime(QDate(987, 1, 2), QTime(0, 0))), "0987-01-02");
}

TEST(Iso8601, ReadsFixedPositions) {
    struct Case {
        const char *text;
        QDateTime expected;
    } cases[] = {
        {"2009-07-14", QDateTime(QDate(2009, 7, 14), QTime(0, 0))},
        {"2009-07-14T08:05:09", QDateTime(QDate(2009, 7, 14), QTime(8, 5, 9))},
        {"2009-07-14T08:05:09.123+02:00", QDateTime(QDate(2009, 7, 14), QTime(8, 5, 9))},
        {"2009-07-14T08:05:09Z", QDateTime(QDate(2009, 7, 14), QTime(8, 5, 9))},
        {"2009/07/14 08h05m09", QDateTime(QDate(2009, 7, 14), QTime(8, 5, 9))},
        // Short last pieces are still whole numbers.
        {"2009-07-1", QDateTime(QDate(2009, 7, 1), QTime(0, 0))},
        {"2009-07-14T08:05:9", QDateTime(QDate(2009, 7, 14), QTime(8, 5, 9))},
        {"2008-02-29T23:59:59", QDateTime(QDate(2008, 2, 29), QTime(23, 59, 59))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ISO8601ToDateTime(c.text), c.expected) << c.text;

    const QDateTime value(QDate(2009, 7, 14), QTime(8, 5, 9));
    EXPECT_EQ(ISO8601ToDateTime(DateTimeToISO8601(true, true, value)), value);
}

TEST(Iso8601, RaisesOnPiecesThatAreNotNumbersOrNotADate) {
    for (const char *text : {"", "2009-07-", "2009-07-14T08", "2009-07-14T08:05",
                             "2009-07-14T08:05:", "2009-13-14", "2009-02-30", "2009-07-14T25:00:00",
                             "2009-07-14T08:60:00", "20O9-07-14", "2009- 7-14", "0000-01-01", "-001-05-10"})
        EXPECT_THROW(ISO8601ToDateTime(text), ConversionError) << text;
}

TEST(Iso8601, TheErrorShowsThePeersPieceEscaped) {
    try {
        ISO8601ToDateTime(QStringLiteral("20\n9-07-14"));
        FAIL() << "no error";
    } catch (const ConversionError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'20\\n9' n'est pas une valeur entière correcte"));
    }
}
