#include "channels/HoldBack.h"
#include "PendingHotel.h"
#include "bookings/PendingBookings.h"
#include "channels/AvailabilityUpload.h"
#include "channels/RoomTypes.h"
#include "common/Clock.h"
#include "common/HttpClient.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The counts as one line per type: "DBL: 10=2 11=1 ...", the day of March 2024 and the count.
QStringList summary(const QList<AvailabilityRow> &rows) {
    QStringList lines;
    QString type;
    for (const AvailabilityRow &row : rows) {
        if (lines.isEmpty() || row.type != type) {
            type = row.type;
            lines << type + QLatin1Char(':');
        }
        lines.last() += QStringLiteral(" %1=%2").arg(row.date.day()).arg(row.count);
    }
    return lines;
}

// Type 1 as the upload on column 1 counts it, with no reservation and no pending booking, over
// the five days from Sunday 10 March 2024 (the calendar has no 13th):
const QStringList HotelOnType1{
    "DBL: 10=2 11=2 12=2 14=2",
    "SGL: 10=1 11=1 12=1 14=1",
    "STE: 10=1 11=1 12=1 14=1",
    "TWN: 10=2 11=2 12=1 14=1",
};
// ... and type 2 on column 2.
const QStringList HotelOnType2{
    "STD: 10=4 11=4 12=4 14=4",
    "SUP: 10=2 11=2 12=1 14=1",
    "XXL: 10=1 11=1 12=1 14=1",
};

struct HoldBackCase {
    const char *name;
    QList<InternetStay> stays;
    int uploadColumn;
    QStringList expected;
    int heldBack;
    QStringList problems; // the reader's, then the hold-back's
};

QString stayXml(const char *reference, const QStringList &rooms) {
    return bookingXml(QLatin1String(reference), rooms);
}

const QList<HoldBackCase> &holdBackCases() {
    static const QList<HoldBackCase> cases{
        {"OneNight",
         {{1, "A1", "AvailPro", 1, stayXml("A1", {"DBL|date=\"2024-03-11\" quantity=\"1\""})}},
         1,
         {"DBL: 10=2 11=1 12=2 14=2", HotelOnType1[1], HotelOnType1[2], HotelOnType1[3]},
         1,
         {}},
        {"SeveralNightsAndAQuantityThatIsNoPositiveNumberCountsOne",
         {{1, "A1", "AvailPro", 1,
           stayXml("A1", {"DBL|date=\"2024-03-10\" quantity=\"0\"|date=\"2024-03-12\"",
                          "SGL|date=\"2024-03-12\" quantity=\"x\""})}},
         1,
         {"DBL: 10=1 11=2 12=1 14=2", "SGL: 10=1 11=1 12=0 14=1", HotelOnType1[2], HotelOnType1[3]},
         1,
         {}},
        // Through the 14th, included; the 13th has no calendar day and gets no row.
        {"FromToStayIncludesItsLastNight",
         {{1, "A1", "AvailPro", 1, stayXml("A1", {"DBL|from=\"2024-03-11\" to=\"2024-03-14\""})}},
         1,
         {"DBL: 10=2 11=1 12=1 14=1", HotelOnType1[1], HotelOnType1[2], HotelOnType1[3]},
         1,
         {}},
        {"QuantityTwo",
         {{1, "A1", "AvailPro", 1, stayXml("A1", {"DBL|date=\"2024-03-12\" quantity=\"2\""})}},
         1,
         {"DBL: 10=2 11=2 12=0 14=2", HotelOnType1[1], HotelOnType1[2], HotelOnType1[3]},
         1,
         {}},
        // One single room: three on the 10th, two bookings of one on the 11th.
        {"CountNeverGoesBelowZero",
         {{1, "A1", "AvailPro", 1, stayXml("A1", {"SGL|date=\"2024-03-10\" quantity=\"3\""})},
          {2, "A2", "AvailPro", 1, stayXml("A2", {"SGL|date=\"2024-03-11\""})},
          {3, "C1", "Chamonix-Resa", 1, stayXml("C1", {"SGL|date=\"2024-03-11\""})}},
         1,
         {HotelOnType1[0], "SGL: 10=0 11=0 12=1 14=1", HotelOnType1[2], HotelOnType1[3]},
         3,
         {}},
        // Every DBL room is STD in column 2.
        {"OtherColumnTypeSharedByTheRooms",
         {{1, "C1", "Chamonix-Resa", 1, stayXml("C1", {"DBL|date=\"2024-03-11\""})}},
         2,
         {"STD: 10=4 11=3 12=4 14=4", HotelOnType2[1], HotelOnType2[2]},
         1,
         {}},
        // SUP rooms valid on the 12th: the suite only (the second twin's validity has ended).
        {"OtherColumnTypeOfTheRoomsValidThatNight",
         {{1, "C1", "Chamonix-Resa", 2, stayXml("C1", {"SUP|date=\"2024-03-12\""})}},
         1,
         {HotelOnType1[0], HotelOnType1[1], "STE: 10=1 11=1 12=0 14=1", HotelOnType1[3]},
         1,
         {}},
        // The twins are STD and SUP until the 12th, when only the STD one is left.
        {"OtherColumnAmbiguousTypeIsNotCountedAndSaidOnce",
         {{1, "A1", "AvailPro", 1, stayXml("A1", {"TWN|from=\"2024-03-10\" to=\"2024-03-12\""})}},
         2,
         {"STD: 10=4 11=4 12=3 14=4", HotelOnType2[1], HotelOnType2[2]},
         1,
         {"AVAILPRO : réservation internet en attente A1 (AvailPro) non déduite sur 2 nuit(s) à partir de la "
          "nuit "
          "du 10/03/2024 : les chambres de type 'TWN' (colonne 1) n'y ont pas un seul et même type en "
          "colonne 2."}},
        {"UnknownRoomIdIsNotCountedAndSaidOnce",
         {{1, "A1", "AvailPro", 1,
           stayXml("A1", {"XXL|date=\"2024-03-10\"|date=\"2024-03-11\"", "DBL|date=\"2024-03-11\"",
                          "STD|date=\"2024-03-11\""})}},
         1,
         {"DBL: 10=2 11=1 12=2 14=2", HotelOnType1[1], HotelOnType1[2], HotelOnType1[3]},
         1,
         {"AVAILPRO : réservation internet en attente A1 (AvailPro) non déduite : type(s) de chambre "
          "inconnu(s) "
          "en colonne 1 : 'XXL', 'STD'."}},
        // Taken in (flag cleared), or a version of a booking the hotel already has, or outside
        // the upload's days: nothing to hold back and nothing to say.
        {"OnlyActiveCreatesInTheWindowCount",
         {{1, "A1", "AvailPro", 1, stayXml("A1", {"DBL|date=\"2024-03-11\""}), false},
          {2, "A2", "AvailPro", 1, stayXml("A2", {"DBL|date=\"2024-03-11\""}), true, "Modify"},
          {3, "A3", "AvailPro", 1, stayXml("A3", {"DBL|date=\"2024-03-11\""}), true, "Cancel"},
          {4, "A4", "AvailPro", 1, stayXml("A4", {"DBL|date=\"2024-03-09\"|date=\"2024-03-15\""})},
          {5, "A5", "AvailPro", 0, stayXml("A5", {"DBL|date=\"2024-03-31\""})}},
         1,
         HotelOnType1,
         0,
         {}},
        // A booking of two years holds only the window's nights: DBL all four, TWN (two rooms)
        // through the 11th, SGL (its `date` inside its period) from the 14th.
        {"StaysReachingFarBeyondTheWindowHoldOnlyItsNights",
         {{1, "A1", "AvailPro", 1,
           stayXml("A1", {"DBL|from=\"2023-03-12\" to=\"2025-03-11\"",
                          "TWN|from=\"2022-03-12\" to=\"2024-03-11\" quantity=\"2\"",
                          "SGL|date=\"2025-01-01\" from=\"2024-03-14\" to=\"2026-03-13\""})}},
         1,
         {"DBL: 10=1 11=1 12=1 14=1", "SGL: 10=1 11=1 12=1 14=0", HotelOnType1[2],
          "TWN: 10=0 11=0 12=1 14=1"},
         1,
         {}},
        {"UnreadableRowsAndUnknownColumnAreSkippedAndSaid",
         {{1, "A1", "AvailPro", 1, "<booking id=\"A1\"><rooms>"},
          {2, "A2", "AvailPro", 1, stayXml("A2", {"DBL|date=\"2024-03-1x\""})},
          {3, "A3", "AvailPro", 0, stayXml("A3", {"DBL|date=\"2024-03-11\""})},
          {4, "A4", "AvailPro", 1, stayXml("A4", {"DBL|date=\"2024-03-12\""})}},
         1,
         {"DBL: 10=2 11=2 12=1 14=2", HotelOnType1[1], HotelOnType1[2], HotelOnType1[3]},
         1,
         {"AVAILPRO : réservation internet A1 (AvailPro, n° 1) ignorée : ",
          "AVAILPRO : réservation internet A2 (AvailPro, n° 2) ignorée : ",
          "AVAILPRO : réservation internet en attente A3 (AvailPro) non déduite : colonne de type 0 "
          "inconnue."}},
    };
    return cases;
}

// Rooms (type 1 / type 2, validity): 101 and 102 DBL/STD, 201 SGL/STD, 301 TWN/STD, 302 TWN/SUP
// until the 12th, 401 STE/SUP, always valid otherwise; 601 ""/XXL: XXL and STD are types of
// column 2 only.
class HoldBackTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        setClockForTesting([] { return QDateTime(QDate(2024, 3, 10), QTime(9, 0)); });
        insertMarchCalendar(*db, 13);
        insertRoom(*db, 101, "'DBL'", "'STD'", "2020-01-01", "2030-01-01");
        insertRoom(*db, 102, "'DBL'", "'STD'", "2020-01-01", "2030-01-01");
        insertRoom(*db, 201, "'SGL'", "'STD'", "2020-01-01", "2030-01-01");
        insertRoom(*db, 301, "'TWN'", "'STD'", "2020-01-01", "2030-01-01");
        insertRoom(*db, 302, "'TWN'", "'SUP'", "2020-01-01", "2024-03-12");
        insertRoom(*db, 401, "'STE'", "'SUP'", "2020-01-01", "2030-01-01");
        insertRoom(*db, 601, "''", "'XXL'", "2020-01-01", "2030-01-01");
    }
    void TearDown() override {
        setClockForTesting({});
        EngineTest::TearDown();
    }

    HttpClient http;
};

TEST_P(HoldBackTest, PendingBookingsLowerTheCountsOfTheirTypeAndNights) {
    for (const HoldBackCase &c : holdBackCases()) {
        SCOPED_TRACE(c.name);
        db->exec("delete from t_SejourInternet");
        for (const InternetStay &stay : c.stays)
            insertInternetStay(*db, stay);
        AvailabilityUpload upload(module(), http, [](const QString &, LogKind) {});

        const QList<AvailabilityRow> hotel = upload.computeAvailability(c.uploadColumn, currentDate(), 5);
        ASSERT_EQ(summary(hotel), c.uploadColumn == 1 ? HotelOnType1 : HotelOnType2);
        const auto check = [&c](const QList<AvailabilityRow> &rows, const HoldBackResult &result,
                                const QStringList &unreadable) {
            EXPECT_EQ(summary(rows), c.expected);
            EXPECT_EQ(result.heldBack, c.heldBack);
            QStringList problems;
            for (const QString &problem : unreadable)
                problems << AvailProId + QStringLiteral(" : ") + problem;
            problems << result.problems;
            ASSERT_EQ(problems.size(), c.problems.size()) << problems.join('\n').toStdString();
            for (qsizetype i = 0; i < problems.size(); ++i) {
                // The reader's lines end with the parser's or the date reader's own text.
                if (c.problems.at(i).endsWith(QStringLiteral("ignorée : ")))
                    EXPECT_TRUE(problems.at(i).startsWith(c.problems.at(i))) << problems.at(i).toStdString();
                else
                    EXPECT_EQ(problems.at(i), c.problems.at(i));
            }
        };
        {
            SCOPED_TRACE("every night read");
            QList<AvailabilityRow> rows = hotel;
            const PendingBookingList pending = PendingBookings(module()).readPendingBookings();
            const HoldBackResult result = holdBackPendingBookings(
                AvailProId, rows, c.uploadColumn, pending.bookings, RoomTypes(module()).readRoomTypes());
            check(rows, result, pending.problems);
        }
        {
            SCOPED_TRACE("the window's nights read, as the upload does");
            QList<AvailabilityRow> rows = hotel;
            HoldBack holdBack(AvailProId, rows, c.uploadColumn, RoomTypes(module()).readRoomTypes());
            const QStringList unreadable = PendingBookings(module()).visitPendingBookings(
                holdBack.firstNight(), holdBack.lastNight(),
                [&holdBack](const PendingBookingInWindow &booking) { holdBack.add(booking); });
            const HoldBackResult result = holdBack.apply(rows);
            check(rows, result, unreadable);
        }
    }
}

// The grid of the window names, per type and night, the bookings that lowered the count. One
// double, one single (A2 holds it twice on the 10th: one entry of two rooms) and a type no room
// has (not counted, so in no cell).
TEST(HoldBackCells, NameTheBookingsThatTookRoomsFromEachRow) {
    const QDate tenth(2024, 3, 10);
    const QDate eleventh(2024, 3, 11);
    QList<AvailabilityRow> rows{
        {tenth, "DBL", 2}, {eleventh, "DBL", 3}, {tenth, "SGL", 1}, {eleventh, "SGL", 1}};
    const QDateTime always(QDate(2020, 1, 1), QTime(0, 0));
    const QDateTime never(QDate(2030, 1, 1), QTime(0, 0));
    const QList<RoomTypeValues> rooms{{{"DBL", "STD", ""}, always, never},
                                      {{"SGL", "STD", ""}, always, never}};
    const QList<PendingBooking> bookings{
        {1, "A1", "AvailPro", 1, {{tenth, "DBL", 1}, {eleventh, "DBL", 1}}},
        {2, "C1", "Chamonix-Resa", 1, {{eleventh, "DBL", 2}}},
        {3, "A2", "AvailPro", 1, {{tenth, "SGL", 1}, {tenth, "SGL", 1}}},
        {4, "A3", "AvailPro", 1, {{eleventh, "XXL", 1}}},
    };

    const HoldBackResult result = holdBackPendingBookings(AvailProId, rows, 1, bookings, rooms);

    const struct {
        const char *type;
        QDate date;
        QList<HeldBackBooking> bookings;
    } expected[] = {
        {"DBL", tenth, {{"A1", "AvailPro", 1}}},
        {"DBL", eleventh, {{"A1", "AvailPro", 1}, {"C1", "Chamonix-Resa", 2}}},
        {"SGL", tenth, {{"A2", "AvailPro", 2}}},
    };
    ASSERT_EQ(result.cells.size(), std::size(expected));
    for (qsizetype i = 0; i < result.cells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.cells.at(i).type, QLatin1String(expected[i].type));
        EXPECT_EQ(result.cells.at(i).date, expected[i].date);
        EXPECT_EQ(result.cells.at(i).bookings, expected[i].bookings);
    }
    // The single room of the 10th goes to 0: the cell still tells both rooms A2 holds.
    EXPECT_EQ(rows.at(2).count, 0);
    EXPECT_EQ(result.heldBack, 3);
}

// A row names 20 bookings at most and counts the others, however many bookings share it: 23
// bookings of one room each, the 21st holding two (one night listed twice).
TEST(HoldBackCells, NameTwentyBookingsAndCountTheOthers) {
    const QDate tenth(2024, 3, 10);
    QList<AvailabilityRow> rows{{tenth, "DBL", 30}};
    const QList<RoomTypeValues> rooms{{{"DBL", "", ""},
                                       QDateTime(QDate(2020, 1, 1), QTime(0, 0)),
                                       QDateTime(QDate(2030, 1, 1), QTime(0, 0))}};
    QList<PendingBooking> bookings;
    for (int i = 1; i <= 23; ++i)
        bookings.append({i, QStringLiteral("A%1").arg(i), "AvailPro", 1, {{tenth, "DBL", 1}}});
    bookings[20].nights.append({tenth, "DBL", 1});

    const HoldBackResult result = holdBackPendingBookings(AvailProId, rows, 1, bookings, rooms);

    ASSERT_EQ(result.cells.size(), 1);
    const HeldBackCell &cell = result.cells.first();
    ASSERT_EQ(cell.bookings.size(), 20);
    EXPECT_EQ(cell.bookings.first(), (HeldBackBooking{"A1", "AvailPro", 1}));
    EXPECT_EQ(cell.bookings.last(), (HeldBackBooking{"A20", "AvailPro", 1}));
    EXPECT_EQ(cell.otherBookings, 3);
    EXPECT_EQ(cell.otherRooms, 4);
    EXPECT_EQ(rows.at(0).count, 6); // 30 less 24 rooms
    EXPECT_EQ(result.heldBack, 23);
}

// Two pending stays of the largest quantity on one night: the rooms taken do not wrap to a
// negative sum that would offer more rooms than the hotel has.
TEST(HoldBackCells, RoomsTakenDoNotWrap) {
    const QDate tenth(2024, 3, 10);
    QList<AvailabilityRow> rows{{tenth, "DBL", 3}};
    const QDateTime always(QDate(2020, 1, 1), QTime(0, 0));
    const QDateTime never(QDate(2030, 1, 1), QTime(0, 0));
    const QList<RoomTypeValues> rooms{{{"DBL", "", ""}, always, never}};
    const QList<PendingBooking> bookings{
        {1, "A1", "AvailPro", 1, {{tenth, "DBL", 2147483647}}},
        {2, "A2", "AvailPro", 1, {{tenth, "DBL", 2147483647}}},
    };
    holdBackPendingBookings(AvailProId, rows, 1, bookings, rooms);
    EXPECT_EQ(rows.at(0).count, 0);
}

// A booking's reference and room ids come from a channel: its problem line shows them escaped.
TEST(HoldBackProblems, PeerTextsAreEscaped) {
    const QDate tenth(2024, 3, 10);
    QList<AvailabilityRow> rows{{tenth, "DBL", 1}};
    const QList<RoomTypeValues> rooms{{{"DBL", "", ""},
                                       QDateTime(QDate(2020, 1, 1), QTime(0, 0)),
                                       QDateTime(QDate(2030, 1, 1), QTime(0, 0))}};
    const QList<PendingBooking> bookings{{1, "A\n1", "AvailPro", 1, {{tenth, "X\r\nY", 1}}}};
    const HoldBackResult result = holdBackPendingBookings(AvailProId, rows, 1, bookings, rooms);
    EXPECT_EQ(result.problems,
              QStringList{"AVAILPRO : réservation internet en attente A\\n1 (AvailPro) non "
                          "déduite : type(s) de chambre inconnu(s) en colonne 1 : 'X\\r\\nY'."});
}

TEST(HoldBackLine, SaysHowManyBookingsWereHeldBack) {
    EXPECT_EQ(holdBackLine(ChamonixResaId, 2),
              "CHAMONIX-RESA : 2 réservation(s) internet en attente déduite(s) des disponibilités.");
}

INSTANTIATE_TEST_SUITE_P(Engines, HoldBackTest, ::testing::ValuesIn(allEngines()), engineTestName);

} // namespace
