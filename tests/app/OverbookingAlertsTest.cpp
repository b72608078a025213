/*
 * Exercises the overbooking alert writer and reader over a SQLite file in a temporary folder
 * created for each test. Alerts appended through OverbookingAlertLog are read back by an
 * OverbookingAlertReader with since(moment), newest first, and purge deletes by a delay in days
 * measured against the test clock, which TearDown restores. The last test covers a missing file, a
 * log that was never opened and a file that is not a database.
 */
#include "log/OverbookingAlerts.h"
#include "common/Clock.h"
#include "common/Error.h"
#include "support/TestApplication.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Every alert moment falls in December 2026; the second defaults to 0.
QDateTime alertMoment(int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

// Prints one alert per line for failure messages: moment with milliseconds, channel, reference,
// type, night, then free/asked rooms.
std::string describeAlerts(const QList<OverbookingAlert> &alerts) {
    QString text;
    for (const OverbookingAlert &a : alerts)
        text += QStringLiteral("\n  {%1 %2 %3 %4 %5 %6/%7}")
                    .arg(a.at.toString(Qt::ISODateWithMs), a.channel, a.reference, a.type,
                         a.night.toString(Qt::ISODate))
                    .arg(a.freeRooms)
                    .arg(a.askedRooms);
    return text.toStdString();
}

class OverbookingAlertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmora::test::ensureApplication();
        // If the temporary folder could not be created, the test stops here.
        ASSERT_TRUE(folder.isValid());
        file = folder.filePath(QStringLiteral("Log.db"));
    }
    void TearDown() override { setClockForTesting({}); }

    QTemporaryDir folder;
    QString file;
};

// One second before 12/12 00:00, so since() from the start of the 12th leaves it out.
const OverbookingAlert AlertEarly{alertMoment(11, 23, 59, 59),
                                  QStringLiteral("CHAMONIX-RESA"),
                                  QStringLiteral("CR-7"),
                                  QStringLiteral("SGL"),
                                  QDate(2026, 12, 24),
                                  1,
                                  2};
const OverbookingAlert AlertMorning{alertMoment(12, 9, 0),
                                    QStringLiteral("AVAILPRO"),
                                    QStringLiteral("A-2001"),
                                    QStringLiteral("DBL"),
                                    QDate(2027, 3, 14),
                                    0,
                                    1};
// A reference with double quotes checks that text comes back unchanged. AlertNoonToo shares its
// moment, to check the order of ties.
const OverbookingAlert AlertNoon{alertMoment(12, 12, 0),
                                 QStringLiteral("AVAILPRO"),
                                 QStringLiteral("A-2002 \"x\""),
                                 QStringLiteral("STE"),
                                 QDate(2026, 12, 31),
                                 0,
                                 3};
const OverbookingAlert AlertNoonToo{alertMoment(12, 12, 0),
                                    QStringLiteral("CHAMONIX-RESA"),
                                    QStringLiteral("CR-8"),
                                    QStringLiteral("DBL"),
                                    QDate(2027, 1, 1),
                                    2,
                                    4};

TEST_F(OverbookingAlertsTest, AlertsReadBackSinceAMomentNewestFirst) {
    OverbookingAlertLog alerts;
    alerts.open(file);
    for (const OverbookingAlert &alert : {AlertEarly, AlertMorning, AlertNoon, AlertNoonToo})
        alerts.append(alert);

    // Read while the writer is still open, as the window does.
    const OverbookingAlertReader reader(file);
    const QList<OverbookingAlert> day = reader.since(alertMoment(12, 0, 0));
    // Of the same moment, the last written comes first.
    EXPECT_EQ(day, (QList<OverbookingAlert>{AlertNoonToo, AlertNoon, AlertMorning})) << describeAlerts(day);
    // since() includes its own moment: 09:00:00 still counts AlertMorning, and one second later
    // leaves it out.
    EXPECT_EQ(reader.since(alertMoment(12, 9, 0)).size(), 3); // a moment counts from itself
    EXPECT_EQ(reader.since(alertMoment(12, 9, 0, 1)).size(), 2);
    EXPECT_EQ(reader.since(alertMoment(1, 0, 0)).last(), AlertEarly);
    // One second after the latest alert: nothing is returned.
    EXPECT_TRUE(reader.since(alertMoment(12, 12, 0, 1)).isEmpty());
}

TEST_F(OverbookingAlertsTest, PurgeDeletesTheAlertsOlderThanTheDelay) {
    OverbookingAlertLog alerts;
    alerts.open(file);
    for (const OverbookingAlert &alert : {AlertEarly, AlertMorning, AlertNoon, AlertNoonToo})
        alerts.append(alert);
    // Seven days before 19/12 09:00 is 12/12 09:00: only the alert of the 11th is older.
    setClockForTesting([] { return alertMoment(19, 9, 0); });
    // purge returns the number deleted, so the second call finds nothing left and returns 0.
    EXPECT_EQ(alerts.purge(7), 1);
    EXPECT_EQ(alerts.purge(7), 0);
    EXPECT_EQ(OverbookingAlertReader(file).since(alertMoment(1, 0, 0)),
              (QList<OverbookingAlert>{AlertNoonToo, AlertNoon, AlertMorning}));
}

TEST_F(OverbookingAlertsTest, MissingFileOrTableReadsAsNoAlertAndAClosedLogRefusesToWrite) {
    EXPECT_TRUE(OverbookingAlertReader(file).since(alertMoment(1, 0, 0)).isEmpty());
    // A missing file reads as no alert and the reader leaves no file behind.
    EXPECT_FALSE(QFile::exists(file)); // the reader created nothing
    {
        OverbookingAlertLog alerts;
        // append on a log never opened throws, while purge simply returns 0.
        EXPECT_THROW(alerts.append(AlertMorning), Error);
        EXPECT_EQ(alerts.purge(7), 0);
    }
    QFile notADatabase(file);
    ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write(QByteArray(4096, 'x'));
    notADatabase.close();
    // A file that exists but is not a database makes the reader's constructor throw, unlike a
    // missing file.
    EXPECT_THROW(OverbookingAlertReader{file}, Error);
}

} // namespace
