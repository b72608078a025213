#include "bookings/PendingBookings.h"
#include "common/Error.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The nights as "room day/month xquantity", in the order read.
QStringList nightsText(const QList<PendingNight> &nights) {
    QStringList lines;
    for (const PendingNight &night : nights)
        lines
            << QStringLiteral("%1 %2 x%3").arg(night.roomId, night.night.toString("d/M")).arg(night.quantity);
    return lines;
}

QByteArray booking(const char *rooms) {
    return QByteArray("<booking id=\"R1\" action=\"Create\">\n  <rooms>") + rooms + "</rooms>\n</booking>";
}

struct NightsCase {
    const char *name;
    QByteArray xml;
    QStringList nights;
};

TEST(PendingNights, EachStayGivesItsNightsAndRooms) {
    const QList<NightsCase> cases{
        {"DateIsOneNight",
         booking(R"(<room id="DBL"><stays><stay date="2024-05-10" quantity="1"/></stays></room>)"),
         {"DBL 10/5 x1"}},
        {"FromThroughToIncluded",
         booking(
             R"(<room id="DBL"><stays><stay from="2024-05-30" to="2024-06-02" quantity="2"/></stays></room>)"),
         {"DBL 30/5 x2", "DBL 31/5 x2", "DBL 1/6 x2", "DBL 2/6 x2"}},
        {"DateAndPeriodInOneStayCountEachNightOnce",
         booking(
             R"(<room id="DBL"><stays><stay date="2024-05-11" from="2024-05-10" to="2024-05-11"/></stays></room>)"),
         {"DBL 11/5 x1", "DBL 10/5 x1"}},
        {"MissingBoundTakesTheOther",
         booking(R"(<room id="A"><stays><stay from="2024-05-10"/></stays></room>)"
                 R"(<room id="B"><stays><stay to="2024-05-12T14:00:00"/></stays></room>)"),
         {"A 10/5 x1", "B 12/5 x1"}},
        {"QuantityOnlyWhenAPositiveInteger",
         booking(
             R"(<room id="DBL"><stays><stay date="2024-05-10" quantity="0"/><stay date="2024-05-11" quantity="-2"/>)"
             R"(<stay date="2024-05-12" quantity="deux"/><stay date="2024-05-13"/>)"
             R"(<stay date="2024-05-14" quantity="3"/></stays></room>)"),
         {"DBL 10/5 x1", "DBL 11/5 x1", "DBL 12/5 x1", "DBL 13/5 x1", "DBL 14/5 x3"}},
        {"EveryRoomAndStay",
         booking(R"(<room id="DBL"><stays><stay date="2024-05-10"/><stay date="2024-05-12"/></stays></room>)"
                 R"(<room id="SGL"><stays><stay date="2024-05-10"/></stays></room>)"),
         {"DBL 10/5 x1", "DBL 12/5 x1", "SGL 10/5 x1"}},
        {"NoRoomsOrNoDatesNoNights",
         booking(R"(<room id="DBL"><stays><stay unitPrice="80.00"/></stays></room><room id="SGL"/>)"),
         {}},
    };
    for (const NightsCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nightsText(readPendingNights(c.xml)), c.nights);
    }
}

TEST(PendingNights, UnreadableBookingRaisesAnErrorSayingWhy) {
    const struct {
        const char *name;
        QByteArray xml;
        QString message;
    } cases[] = {
        {"NotXml", "<booking><rooms>", "Start-end tags mismatch (position 15)"},
        {"NotABooking", "<message/>", "Elément racine <booking> attendu, <message> trouvé."},
        {"BadDate", booking(R"(<room id="DBL"><stays><stay date="2024-05-1x"/></stays></room>)"),
         "'1x' n'est pas une valeur entière correcte"},
        {"PeriodBackwards",
         booking(R"(<room id="DBL"><stays><stay from="2024-05-12" to="2024-05-10"/></stays></room>)"),
         "la période du 12/05/2024 au 10/05/2024 finit avant de commencer."},
        {"PeriodTooLong",
         booking(R"(<room id="DBL"><stays><stay from="2024-01-01" to="2026-01-01"/></stays></room>)"),
         "la période du 01/01/2024 au 01/01/2026 dépasse 731 nuits."},
        {"NightAfter2199", booking(R"(<room id="DBL"><stays><stay date="9999-12-31"/></stays></room>)"),
         "la nuit du 31/12/9999 n'est pas entre les années 1900 et 2199."},
        {"NightBefore1900",
         booking(R"(<room id="DBL"><stays><stay from="1899-12-31" to="1900-01-02"/></stays></room>)"),
         "la nuit du 31/12/1899 n'est pas entre les années 1900 et 2199."},
        {"DateTextEscaped", booking("<room id=\"DBL\"><stays><stay date=\"2024-05-1&#10;\"/></stays></room>"),
         "'1\\n' n'est pas une valeur entière correcte"},
        // 60 stays of 730 nights would expand to 43,800 nights: refused past 10,000 room-nights.
        {"MoreThan10000RoomNights",
         booking(QByteArray("<room id=\"DBL\"><stays>") +
                 QByteArray(R"(<stay from="2024-01-01" to="2025-12-30"/>)").repeated(60) + "</stays></room>"),
         "la réservation compte plus de 10000 nuitées."},
        {"LargestQuantity",
         booking(R"(<room id="DBL"><stays><stay date="2024-05-01" quantity="2147483647"/></stays></room>)"),
         "la réservation compte plus de 10000 nuitées."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readPendingNights(c.xml);
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            EXPECT_EQ(e.message().toStdString(), c.message.toStdString());
        }
    }
}

// An upload reads a booking's stays only within its window, as ranges of nights: a stay of two
// years is two dates, not 731 nights. Window: 10 to 14 May 2024.
TEST(PendingStays, OnlyTheNightsOfTheWindowAsRanges) {
    const QDate first(2024, 5, 10);
    const QDate last(2024, 5, 14);
    const struct {
        const char *name;
        QByteArray xml;
        QStringList stays; // "room first-last xquantity"
    } cases[] = {
        {"PeriodBeyondBothEnds",
         booking(
             R"(<room id="DBL"><stays><stay from="2023-05-20" to="2025-05-19" quantity="3"/></stays></room>)"),
         {"DBL 10/5-14/5 x3"}},
        {"PeriodEndingInside",
         booking(R"(<room id="DBL"><stays><stay from="2023-01-01" to="2024-05-11"/></stays></room>)"),
         {"DBL 10/5-11/5 x1"}},
        {"DateInsideAndPeriodOutside",
         booking(
             R"(<room id="DBL"><stays><stay date="2024-05-12" from="2025-01-01" to="2025-12-31"/></stays></room>)"),
         {"DBL 12/5-12/5 x1"}},
        {"DateOutsideAndPeriodStartingInside",
         booking(
             R"(<room id="DBL"><stays><stay date="2030-01-01" from="2024-05-13" to="2026-01-01"/></stays></room>)"),
         {"DBL 13/5-14/5 x1"}},
        {"DateWithinItsPeriodOnce",
         booking(
             R"(<room id="DBL"><stays><stay date="2024-05-11" from="2024-05-09" to="2024-05-12"/></stays></room>)"),
         {"DBL 10/5-12/5 x1"}},
        {"NothingInTheWindow",
         booking(
             R"(<room id="DBL"><stays><stay date="2024-05-09"/><stay from="2024-05-15" to="2026-05-01"/></stays></room>)"
             R"(<room id="SGL"><stays><stay date="2024-05-14"/></stays></room>)"),
         {"SGL 14/5-14/5 x1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList stays;
        for (const PendingStay &stay : readPendingStays(c.xml, first, last))
            stays << QStringLiteral("%1 %2-%3 x%4")
                         .arg(stay.roomId, stay.first.toString("d/M"), stay.last.toString("d/M"))
                         .arg(stay.quantity);
        EXPECT_EQ(stays, c.stays);
    }
}

// The window changes nothing to what is refused: 60 stays of 730 nights, all of them years
// after the window, are still more than 10,000 room-nights.
TEST(PendingStays, RefusedByTheSameRulesOutsideTheWindow) {
    const QByteArray xml =
        booking(QByteArray("<room id=\"DBL\"><stays>") +
                QByteArray(R"(<stay from="2030-01-01" to="2031-12-31"/>)").repeated(60) + "</stays></room>");
    try {
        readPendingStays(xml, QDate(2024, 5, 10), QDate(2024, 5, 14));
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("la réservation compte plus de 10000 nuitées."));
    }
}

} // namespace
