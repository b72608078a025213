/*
 * Tests how the channel module, when fetching bookings, stores, counts and alerts on each version
 * of a booking only once. Versions already stored under the same reference and channel are skipped
 * unless the settings turn skipping off. SetUp gives the hotel one single room for the night of 10
 * March 2024 with the clock at 9 March. Each case writes the settings file, opens a fresh
 * `TdtmMain` and serves booking answers through the simulator one fetch at a time. The checks then
 * compare stored rows, summed counts, "déjà reçue" lines, overbooking lines and alert records in
 * the log file.
 */
#include "PendingHotel.h"
#include "channels/TdtmMain.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/PasswordCipher.h"
#include "log/OverbookingAlerts.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"
#include "tools/simulator/ChannelSimulator.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using velmora::sim::ChannelSimulator;

namespace {

// A booking of two single rooms for the night of 10 March 2024, when the hotel has one: each
// copy that is stored raises an alert. `total` changes the document, `action` the action.
QByteArray servedBooking(const char *reference, const char *action = "Create", const char *total = "100.00") {
    // Two rooms asked against one that exists, so every stored version raises one overbooking
    // alert.
    return QStringLiteral(R"(<message><bookings hotelId="H1"><booking id="%1" action="%2" totalAmount="%3" )"
                          R"(paidAmount="0" origin="Partner" lastModificationDate="2024-03-09T08:00:00">)"
                          R"(<rooms><room id="SGL"><stays><stay date="2024-03-10" quantity="2"/></stays>)"
                          R"(</room></rooms></booking></bookings></message>)")
        .arg(QLatin1String(reference), QLatin1String(action), QLatin1String(total))
        .toUtf8();
}

// The channel module on a hotel with one single room on the night of the 10th, both channels'
// accounts pointed at the simulator, on each engine.
class KnownVersionsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        ensureApplication();
        setClockForTesting([] { return QDateTime(QDate(2024, 3, 9), QTime(9, 0)); });
        qputenv("VELMORA_DATA_DIR", db->folder().toUtf8());
        resetDataFolderForTesting();
        db->exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('2024-03-10 00:00:00')"));
        insertRoom(*db, 201, "'SGL'", "NULL", "2020-01-01", "2030-01-01");
        module().setIdGenPacketSize(1);
    }
    void TearDown() override {
        EngineTest::TearDown();
        qunsetenv("VELMORA_DATA_DIR");
        resetDataFolderForTesting();
        setClockForTesting({});
    }

    // Skipping is what happens when the key is absent: `true` writes nothing, and only `false`
    // writes SkipKnownVersions=0. The ini sections use "AvailPro" and "Chamonix-Resa" rather than
    // the channel ids.
    void writeSettings(bool skipKnownVersions) {
        QString text = QStringLiteral("[DataModule]\n");
        if (!skipKnownVersions)
            text += QStringLiteral("SkipKnownVersions=0\n");
        for (const QString &channel : {AvailProId, ChamonixResaId})
            text +=
                QStringLiteral("%1_UserName=user\n%1_Password=%2\n%1_HotelId=H1\n%1_GetBookingURL=%3\n")
                    .arg(channel == AvailProId ? QStringLiteral("AvailPro") : QStringLiteral("Chamonix-Resa"),
                         encipherPassword(QStringLiteral("pass"), ChannelPasswordKey),
                         simulator.url(ChannelSimulator::getBookingPath(channel)));
        // Opening WriteOnly truncates, so each case replaces the previous case's settings.
        QFile ini(db->folder() + QStringLiteral("/VelmoraTarvix.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text.toUtf8());
    }

    // The reference is pasted into the SQL unescaped. The references used here contain no quote.
    int rowsOf(const QString &reference) {
        return db
            ->scalar(QStringLiteral(
                         "select count(*) from t_SejourInternet where txtReferenceSejourInternet = '%1'")
                         .arg(reference))
            .toInt();
    }

    ChannelSimulator simulator;
};

TEST_P(KnownVersionsTest, OnlyANewVersionIsStoredCountedAndAlerted) {
    struct Serve {
        QString channel;
        QByteArray answer;
    };
    // Each case uses its own reference because the database is shared by all cases. Rows of
    // earlier cases stay behind without touching later counts.
    const struct Case {
        const char *reference;
        bool skipKnownVersions;
        QList<Serve> serves;
        int rows;
        BookingCounts counted; // created, modified, cancelled, alerts
        QStringList knownLines;
    } cases[] = {
        {"A-1",
         true,
         {{AvailProId, servedBooking("A-1")},
          {AvailProId, servedBooking("A-1")},
          {AvailProId, servedBooking("A-1")}},
         1,
         {1, 0, 0, 1},
         {"AVAILPRO : réservation A-1 déjà reçue, ignorée.",
          "AVAILPRO : réservation A-1 déjà reçue, ignorée."}},
        // A "Modify" that superseded the "Create" is stored as "Create": its copy is still known.
        {"A-2",
         true,
         {{AvailProId, servedBooking("A-2")},
          {AvailProId, servedBooking("A-2", "Modify")},
          {AvailProId, servedBooking("A-2", "Modify")}},
         2,
         {1, 1, 0, 2},
         {"AVAILPRO : réservation A-2 déjà reçue, ignorée."}},
        {"A-3",
         true,
         {{AvailProId, servedBooking("A-3")}, {AvailProId, servedBooking("A-3", "Create", "120.00")}},
         2,
         {2, 0, 0, 2},
         {}},
        {"A-4",
         true,
         {{AvailProId, servedBooking("A-4")}, {ChamonixResaId, servedBooking("A-4")}},
         2,
         {2, 0, 0, 2},
         {}},
        // Any version stored before is known, not only the latest one.
        {"A-5",
         true,
         {{AvailProId, servedBooking("A-5")},
          {AvailProId, servedBooking("A-5", "Create", "120.00")},
          {AvailProId, servedBooking("A-5")}},
         2,
         {2, 0, 0, 2},
         {"AVAILPRO : réservation A-5 déjà reçue, ignorée."}},
        {"A-6",
         false,
         {{AvailProId, servedBooking("A-6")},
          {AvailProId, servedBooking("A-6")},
          {AvailProId, servedBooking("A-6")}},
         3,
         {3, 0, 0, 3},
         {}},
    };
    for (const Case &c : cases) {
        const QString reference = QString::fromLatin1(c.reference);
        SCOPED_TRACE(c.reference);
        writeSettings(c.skipKnownVersions);
        QStringList lines;
        BookingCounts counted;
        QString logFile;
        {
            // A new module per case reads the settings just written. The block ends before the
            // checks, so the module is destroyed by then.
            TdtmMain channels(module(), nullptr,
                              [&lines](const QDateTime &, const QString &text, LogKind) { lines << text; });
            ASSERT_TRUE(channels.IsLogOpen());
            logFile = channels.log().fileName();
            for (const Serve &serve : c.serves) {
                simulator.setResponse(ChannelSimulator::getBookingPath(serve.channel),
                                      {200, {}, serve.answer});
                // Counts are summed over every fetch of the case.
                const BookingCounts counts = channels.GetBookings(serve.channel, false, 1);
                counted.created += counts.created;
                counted.modified += counts.modified;
                counted.cancelled += counts.cancelled;
                counted.overbookingAlerts += counts.overbookingAlerts;
            }
        }
        EXPECT_EQ(rowsOf(reference), c.rows);
        EXPECT_EQ(counted, c.counted);
        EXPECT_EQ(lines.filter(QStringLiteral("déjà reçue")), c.knownLines);
        // One overbooking line per alert counted for this reference.
        EXPECT_EQ(lines.filter(QStringLiteral("surréservation : réservation %1,").arg(reference)).size(),
                  c.counted.overbookingAlerts);
        int records = 0;
        // Alert records are read back from the log file and kept only for this reference.
        for (const OverbookingAlert &alert :
             OverbookingAlertReader(logFile).since(QDateTime(QDate(2024, 3, 1), QTime(0, 0))))
            records += alert.reference == reference;
        EXPECT_EQ(records, c.counted.overbookingAlerts);
    }
}

TEST_P(KnownVersionsTest, TheReferenceOfTheLineIsShownAsAPeersText) {
    writeSettings(true);
    QStringList lines;
    TdtmMain channels(module(), nullptr,
                      [&lines](const QDateTime &, const QString &text, LogKind) { lines << text; });
    // &#10; in the id becomes a line feed. The second fetch's skip line shows it as \n, so the
    // reference cannot start a new line.
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), {200, {}, servedBooking("B&#10;1")});
    channels.GetBookings(AvailProId, false, 1);
    channels.GetBookings(AvailProId, false, 1);
    EXPECT_EQ(lines.filter(QStringLiteral("déjà reçue")),
              QStringList{QStringLiteral("AVAILPRO : réservation B\\n1 déjà reçue, ignorée.")});
}

// The bookings of one answer are checked in the channel's order, each against the versions
// stored before it in the same answer: a new version is not counted against itself, a cancelled
// booking frees its room.
TEST_P(KnownVersionsTest, TheBookingsOfOneAnswerAreCheckedInOrder) {
    writeSettings(true);
    const auto one = [](const char *reference, const char *action) {
        return QStringLiteral(
                   R"(<booking id="%1" action="%2" totalAmount="100.00" paidAmount="0" origin="P" )"
                   R"(lastModificationDate="2024-03-09T08:00:00"><rooms><room id="SGL"><stays>)"
                   R"(<stay date="2024-03-10" quantity="1"/></stays></room></rooms></booking>)")
            .arg(QLatin1String(reference), QLatin1String(action));
    };
    // In one answer: A-1 is created, modified and cancelled, then A-2 and A-3 are created, each
    // asking one single room. A-1 takes the room and its Modify is not weighed against itself.
    // Cancel frees the room, A-2 takes it, and A-3 finds 0 free, giving the one alert.
    const QString answer = QStringLiteral(R"(<message><bookings hotelId="H1">)") + one("A-1", "Create") +
                           one("A-1", "Modify") + one("A-1", "Cancel") + one("A-2", "Create") +
                           one("A-3", "Create") + QStringLiteral("</bookings></message>");
    QStringList lines;
    TdtmMain channels(module(), nullptr,
                      [&lines](const QDateTime &, const QString &text, LogKind) { lines << text; });
    simulator.setResponse(ChannelSimulator::getBookingPath(AvailProId), {200, {}, answer.toUtf8()});
    const BookingCounts counts = channels.GetBookings(AvailProId, false, 1);
    // Created 3 (A-1, A-2, A-3), modified 1, cancelled 1, alerts 1.
    EXPECT_EQ(counts, (BookingCounts{3, 1, 1, 1})) << lines.join("\n").toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("surréservation")),
              QStringList{QStringLiteral(
                  "AVAILPRO : surréservation : réservation A-3, type SGL, nuit du 10/03/2024 : "
                  "0 chambre(s) libre(s) pour 1 demandée(s).")});
}

INSTANTIATE_TEST_SUITE_P(Engines, KnownVersionsTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
