#include "channels/OverbookingCheck.h"
#include "PendingHotel.h"
#include "bookings/BookingStore.h"
#include "common/Clock.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Two DBL rooms (STD in column 2) and one SGL (SGP); 101 is reserved on the night of the 11th
// March 2024. The hotel's free DBL: 10=2 11=1 12=2; SGL: 1 every night.
class OverbookingCheckTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        setClockForTesting([] { return QDateTime(QDate(2024, 3, 9), QTime(9, 0)); });
        insertMarchCalendar(*db, 0);
        insertRoom(*db, 101, "'DBL'", "'STD'", "2020-01-01", "2030-01-01");
        insertRoom(*db, 102, "'DBL'", "'STD'", "2020-01-01", "2030-01-01");
        insertRoom(*db, 201, "'SGL'", "'SGP'", "2020-01-01", "2030-01-01");
        db->exec("insert into t_Partenaire (IdPartenaire, txtNomPartenaire) values (1, 'Agence')");
        db->exec("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (1, 1, 'C')");
        db->exec("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa) "
                 "values (1, 1, 101, '2024-03-11 00:00:00', '2024-03-12 00:00:00')");
        module();
    }
    void TearDown() override {
        setClockForTesting({});
        EngineTest::TearDown();
    }

    // Stores a version of a booking as the download does and checks it as the download will.
    bool storeAndCheck(const QString &reference, const QString &action, const QStringList &rooms,
                       const QString &channel = AvailProId, int column = 1) {
        BookingValues values;
        values.reference = reference;
        values.action = action;
        values.lastModification = QDateTime(QDate(2024, 3, 9), QTime(8, 0));
        values.distributor = channelDisplayName(channel);
        values.xml = bookingXml(reference, rooms);
        values.stayStart = QDateTime(QDate(2024, 3, 10), QTime(0, 0));
        values.stayEnd = QDateTime(QDate(2024, 3, 13), QTime(0, 0));
        values.roomType = column;
        const StoredBooking stored = BookingStore(module()).storeBooking(values);
        OverbookingCheck check(module(), [this](const QString &line, LogKind) { log << line; });
        alert = check.checkBooking(channel, stored.id);
        return alert.has_value();
    }

    QStringList log;
    std::optional<OverbookingAlert> alert; // of the last check
};

TEST_P(OverbookingCheckTest, SoldOutNightGivesOneLineForTheFirstSuchNight) {
    // Another pending booking, of the other channel on the other column, takes a STD, which is a
    // DBL, on the 11th and the 12th: the last free DBL of the 11th.
    insertInternetStay(*db, {900, "C-7", "Chamonix-Resa", 2,
                             bookingXml("C-7", {"STD|from=\"2024-03-11\" to=\"2024-03-12\""})});

    EXPECT_TRUE(storeAndCheck("A-1", "Create", {"DBL|from=\"2024-03-10\" to=\"2024-03-12\" quantity=\"2\""}));
    // The 10th has its two rooms; the 11th has none left (the 12th, one, is past the first).
    EXPECT_EQ(log, QStringList{"AVAILPRO : surréservation : réservation A-1, type DBL, nuit du 11/03/2024 : "
                               "0 chambre(s) libre(s) pour 2 demandée(s)."});
    // The record the engine keeps says the same, dated by the clock.
    const OverbookingAlert expected{
        QDateTime(QDate(2024, 3, 9), QTime(9, 0)), "AVAILPRO", "A-1", "DBL", QDate(2024, 3, 11), 0, 2};
    EXPECT_EQ(alert, expected);
}

// 8,000 bookings on full nights wrote 7,962 alert lines: an answer writes at most 100, then one
// line that counts the rest; every alert is still returned to be recorded, and the answer's end
// hands its count to the window once.
TEST_P(OverbookingCheckTest, AnAnswerWritesAtMostAHundredAlertLinesThenCountsTheRest) {
    QStringList lines;
    QList<std::pair<int, QString>> answers;
    OverbookingCheck check(module(), [&lines](const QString &line, LogKind) { lines << line; });
    check.setAnswerAlertsObserver([&answers](const QString &channel, int count, const QString &first) {
        EXPECT_EQ(channel, "AVAILPRO");
        answers.append({count, first});
    });
    const struct {
        int bookings;
        qsizetype lines;
        const char *last;
    } cases[] = {
        {1, 1,
         "AVAILPRO : surréservation : réservation R-0, type DBL, nuit du 11/03/2024 : 1 chambre(s) "
         "libre(s) pour 2 demandée(s)."},
        {100, 100, nullptr},
        {103, 101,
         "AVAILPRO : 3 autre(s) alerte(s) de surréservation non écrite(s) (toutes dans le journal des "
         "surréservations)."},
    };
    int answer = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bookings);
        lines.clear();
        answers.clear();
        check.beginAnswer();
        int alerts = 0;
        for (int i = 0; i < c.bookings; ++i) {
            BookingValues values;
            values.reference = QStringLiteral("R-%1").arg(i);
            values.action = QStringLiteral("Create");
            values.lastModification = QDateTime(QDate(2024, 3, 9), QTime(8, answer));
            values.distributor = channelDisplayName(AvailProId);
            values.xml = bookingXml(values.reference, {"DBL|date=\"2024-03-11\" quantity=\"2\""});
            values.stayStart = QDateTime(QDate(2024, 3, 11), QTime(0, 0));
            values.stayEnd = QDateTime(QDate(2024, 3, 12), QTime(0, 0));
            values.roomType = 1;
            if (check.checkStored(AvailProId, BookingStore(module()).storeBooking(values)))
                ++alerts;
        }
        check.endAnswer();
        ++answer;
        db->exec("delete from t_SejourInternet");
        EXPECT_EQ(alerts, c.bookings);
        EXPECT_EQ(lines.size(), c.lines);
        if (c.last) {
            EXPECT_EQ(lines.last(), QString::fromUtf8(c.last));
        }
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers.first().first, c.bookings);
        EXPECT_EQ(answers.first().second,
                  "AVAILPRO : surréservation : réservation R-0, type DBL, nuit du 11/03/2024 : 1 chambre(s) "
                  "libre(s) pour 2 demandée(s).");
    }
}

TEST_P(OverbookingCheckTest, FreeNightsGiveNoLine) {
    insertInternetStay(*db, {900, "C-7", "Chamonix-Resa", 1, bookingXml("C-7", {"DBL|date=\"2024-03-10\""})});
    // One DBL left on the 10th and the 11th, two on the 12th; the single is free.
    EXPECT_FALSE(storeAndCheck("A-1", "Create",
                               {"DBL|from=\"2024-03-10\" to=\"2024-03-11\"",
                                "DBL|date=\"2024-03-12\" quantity=\"2\"", "SGL|date=\"2024-03-11\""}));
    EXPECT_EQ(log, QStringList());
}

TEST_P(OverbookingCheckTest, NewVersionOfABookingIsNotCountedAgainstItself) {
    EXPECT_FALSE(storeAndCheck("A-1", "Create", {"DBL|date=\"2024-03-11\""}));
    // The modification supersedes the first version: still the one free DBL for one room.
    EXPECT_FALSE(storeAndCheck("A-1", "Modify", {"DBL|date=\"2024-03-11\""}));
    EXPECT_FALSE(storeAndCheck("A-1", "Modify", {"DBL|date=\"2024-03-11\""}));
    EXPECT_EQ(log, QStringList());
    // Two rooms now: one free, the earlier version counts for nothing.
    EXPECT_TRUE(storeAndCheck("A-1", "Modify", {"DBL|date=\"2024-03-11\" quantity=\"2\""}));
    EXPECT_EQ(log, QStringList{"AVAILPRO : surréservation : réservation A-1, type DBL, nuit du 11/03/2024 : "
                               "1 chambre(s) libre(s) pour 2 demandée(s)."});
}

TEST_P(OverbookingCheckTest, OnlyAPendingBookingIsChecked) {
    // Neither a cancellation nor a modification of a booking already taken in is pending.
    insertInternetStay(*db,
                       {900, "A-1", "AvailPro", 1, bookingXml("A-1", {"DBL|date=\"2024-03-11\""}), false});
    EXPECT_FALSE(storeAndCheck("A-1", "Modify", {"DBL|date=\"2024-03-11\" quantity=\"3\""}));
    EXPECT_FALSE(storeAndCheck("A-2", "Cancel", {"DBL|date=\"2024-03-11\" quantity=\"3\""}));
    EXPECT_EQ(log, QStringList());
}

// The identifier column holds 64 bits: a booking stored as row 3,000,000,000 is found and checked.
TEST_P(OverbookingCheckTest, BookingWithALargeIdentifierIsChecked) {
    insertInternetStay(*db, {3000000000LL, "A-9", "AvailPro", 1,
                             bookingXml("A-9", {"DBL|date=\"2024-03-11\" quantity=\"2\""})});
    OverbookingCheck check(module(), [this](const QString &line, LogKind) { log << line; });
    EXPECT_TRUE(check.checkBooking(AvailProId, 3000000000LL).has_value());
    EXPECT_EQ(log, QStringList{"AVAILPRO : surréservation : réservation A-9, type DBL, nuit du 11/03/2024 : "
                               "1 chambre(s) libre(s) pour 2 demandée(s)."});
}

// The other channel's booking of the same reference is another booking: it holds its room.
TEST_P(OverbookingCheckTest, TheSameReferenceOnTheOtherChannelIsAnotherBooking) {
    EXPECT_FALSE(storeAndCheck("R-1", "Create", {"DBL|date=\"2024-03-11\""}, ChamonixResaId));
    EXPECT_TRUE(storeAndCheck("R-1", "Create", {"DBL|date=\"2024-03-11\""}, AvailProId));
    EXPECT_EQ(log, QStringList{"AVAILPRO : surréservation : réservation R-1, type DBL, nuit du 11/03/2024 : "
                               "0 chambre(s) libre(s) pour 1 demandée(s)."});
}

// The reference and the type come from a channel: the line shows them escaped.
TEST_P(OverbookingCheckTest, TheLineShowsThePeersTextsEscaped) {
    insertRoom(*db, 301, "'D\nX'", "NULL", "2020-01-01", "2030-01-01");
    EXPECT_TRUE(storeAndCheck("A\r\nB", "Create", {"D&#10;X|date=\"2024-03-11\" quantity=\"2\""}));
    EXPECT_EQ(log, QStringList{"AVAILPRO : surréservation : réservation A\\r\\nB, type D\\nX, nuit du "
                               "11/03/2024 : 1 chambre(s) libre(s) pour 2 demandée(s)."});
}

INSTANTIATE_TEST_SUITE_P(Engines, OverbookingCheckTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
