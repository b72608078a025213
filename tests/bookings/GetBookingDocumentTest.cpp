#include "bookings/GetBookingRequest.h"
#include "bookings/GetBookingResponse.h"
#include "common/Error.h"

#include <QList>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

const QByteArray FullBooking =
    R"(<booking id="R1" action="Modify" totalAmount="250.50" paidAmount="50" dueAmount="200.50" origin="Partner" originId="17" currency="EUR" date="2024-02-01" lastModificationDate="2024-02-03T10:11:12" paxCount="2">
  <customer firstName="Anne" lastName="Müller" title="Mme">
    <contact email="a@example.org" phone="01" fax="02">
      <address postalCode="74400" city="Chamonix" country="FR"/>
    </contact>
    <creditCard number="4111" cardHolder="A M" expiryDate="12/27" cardType="VISA"/>
    <comment>Late arrival &amp; parking</comment>
  </customer>
  <rooms>
    <room id="DBL">
      <stays>
        <stay date="2024-03-01" from="2024-03-01" to="2024-03-02" quantity="1" unitPrice="120"/>
        <stay date="2024-03-02" from="2024-03-02" to="2024-03-03" quantity="1" unitPrice="130.50"/>
      </stays>
      <guests><guest firstName="Anne" lastName="Müller" title="Mme" birthDate="1980-05-06"/></guests>
    </room>
  </rooms>
  <distributor><comment name="source">web</comment><comment name="note"/></distributor>
</booking>)";

std::string errorOf(const QByteArray &body) {
    try {
        GetBookingResponse response(body);
    } catch (const Error &e) {
        return e.message().toStdString();
    }
    return "no error";
}

} // namespace

TEST(GetBookingRequestTest, CarriesOnlyCredentialsAndHotel) {
    EXPECT_EQ(GetBookingRequest("u", "p", "h").toXml().toStdString(),
              "<message><authentication login=\"u\" password=\"p\"/><bookings hotelId=\"h\"/></message>");
    EXPECT_EQ(GetBookingRequest("a&b", "<\"", "").toXml().toStdString(),
              "<message><authentication login=\"a&amp;b\" password=\"&lt;&quot;\"/><bookings hotelId=\"\"/>"
              "</message>");
}

TEST(GetBookingResponseTest, ReadsEveryFieldOfABooking) {
    const GetBookingResponse response("<message><bookings hotelId=\"H\">" + FullBooking +
                                      "</bookings></message>");
    ASSERT_EQ(response.bookings().size(), 1);
    EXPECT_EQ(response.bookings()[0].hotelId(), "H");
    ASSERT_EQ(response.bookings()[0].bookings().size(), 1);
    const getbooking::Booking booking = response.bookings()[0].bookings()[0];

    EXPECT_EQ(QStringList({booking.id(), booking.action(), booking.totalAmount(), booking.paidAmount(),
                           booking.dueAmount(), booking.origin(), booking.currency(), booking.date(),
                           booking.lastModificationDate()}),
              QStringList({"R1", "Modify", "250.50", "50", "200.50", "Partner", "EUR", "2024-02-01",
                           "2024-02-03T10:11:12"}));
    EXPECT_EQ(booking.originId(), 17);
    EXPECT_EQ(booking.paxCount(), 2);

    const getbooking::Customer customer = booking.customer();
    EXPECT_EQ(QStringList({customer.firstName(), customer.lastName(), customer.title(), customer.comment()}),
              QStringList({"Anne", QStringLiteral("M\u00FCller"), "Mme", "Late arrival & parking"}));
    const getbooking::Contact contact = customer.contact();
    EXPECT_EQ(QStringList({contact.email(), contact.phone(), contact.fax(), contact.address().postalCode(),
                           contact.address().city(), contact.address().country()}),
              QStringList({"a@example.org", "01", "02", "74400", "Chamonix", "FR"}));
    const getbooking::CreditCard card = customer.creditCard();
    EXPECT_EQ(QStringList({card.number(), card.cardHolder(), card.expiryDate(), card.cardType()}),
              QStringList({"4111", "A M", "12/27", "VISA"}));

    ASSERT_EQ(booking.rooms().size(), 1);
    const getbooking::Room room = booking.rooms()[0];
    EXPECT_EQ(room.id(), "DBL");
    ASSERT_EQ(room.stays().size(), 2);
    const getbooking::Stay second = room.stays()[1];
    EXPECT_EQ(QStringList({second.date(), second.from(), second.to(), second.unitPrice()}),
              QStringList({"2024-03-02", "2024-03-02", "2024-03-03", "130.50"}));
    EXPECT_EQ(second.quantity(), 1);
    ASSERT_EQ(room.guests().size(), 1);
    EXPECT_EQ(room.guests()[0].birthDate(), "1980-05-06");

    ASSERT_EQ(booking.distributor().size(), 2);
    EXPECT_EQ(booking.distributor()[0].name(), "source");
    EXPECT_EQ(booking.distributor()[0].text(), "web");
    EXPECT_EQ(booking.distributor()[1].text(), "");
}

// Absent parts read as empty, and reading them leaves the stored text as the channel sent it.
TEST(GetBookingResponseTest, AbsentPartsReadEmptyWithoutChangingTheDocument) {
    const QByteArray bare = "<booking id=\"R2\" action=\"Create\"/>";
    const QByteArray noStays = "<booking id=\"R3\"><rooms><room id=\"S\"/></rooms></booking>";
    const GetBookingResponse response("<message><bookings>" + bare + noStays + "</bookings></message>");
    const QList<getbooking::Booking> bookings = response.bookings().at(0).bookings();
    ASSERT_EQ(bookings.size(), 2);

    const getbooking::Booking booking = bookings[0];
    EXPECT_FALSE(booking.customer().isPresent());
    EXPECT_EQ(booking.customer().firstName(), "");
    EXPECT_EQ(booking.customer().lastName(), "");
    EXPECT_EQ(booking.customer().comment(), "");
    EXPECT_EQ(booking.customer().contact().address().city(), "");
    EXPECT_EQ(booking.totalAmount(), "");
    EXPECT_TRUE(booking.rooms().isEmpty());
    EXPECT_TRUE(booking.distributor().isEmpty());
    EXPECT_EQ(booking.xml(), bare);

    ASSERT_EQ(bookings[1].rooms().size(), 1);
    EXPECT_TRUE(bookings[1].rooms()[0].stays().isEmpty());
    EXPECT_EQ(bookings[1].xml(), noStays);
}

TEST(GetBookingResponseTest, IntegerAttributesRaiseOnOtherText) {
    const GetBookingResponse response(
        "<message><bookings><booking originId=\"12a\"><rooms><room><stays>"
        "<stay quantity=\"\"/></stays></room></rooms></booking></bookings></message>");
    const getbooking::Booking booking = response.bookings().at(0).bookings().at(0);
    EXPECT_THROW(booking.originId(), ConversionError);
    EXPECT_THROW(booking.paxCount(), ConversionError);
    EXPECT_THROW(booking.rooms().at(0).stays().at(0).quantity(), ConversionError);
}

TEST(GetBookingResponseTest, GivesTheBookingTextIndented) {
    const GetBookingResponse response(
        "<message><bookings><booking id=\"R1\"><customer firstName=\"A\"><comment>c</comment></customer>"
        "<rooms/></booking></bookings></message>");
    EXPECT_EQ(response.bookings().at(0).bookings().at(0).xml(true).toStdString(),
              "<booking id=\"R1\">\n"
              "  <customer firstName=\"A\">\n"
              "    <comment>c</comment>\n"
              "  </customer>\n"
              "  <rooms />\n"
              "</booking>");
}

TEST(GetBookingResponseTest, ListsStatusAndEveryBookingsElement) {
    const GetBookingResponse empty("<message/>");
    EXPECT_TRUE(empty.successes().isEmpty());
    EXPECT_TRUE(empty.failures().isEmpty());
    EXPECT_TRUE(empty.warnings().isEmpty());
    EXPECT_TRUE(empty.bookings().isEmpty());

    const GetBookingResponse response(
        "<message><failure type=\"Auth\" message=\"Bad login\"/><warning type=\"W\" message=\"m\"><comment>c"
        "</comment></warning><bookings hotelId=\"first\"><booking id=\"1\"/></bookings>"
        "<bookings hotelId=\"second\"/></message>");
    EXPECT_EQ(response.failures(), QList<StatusRecord>({{"Auth", "Bad login", ""}}));
    EXPECT_EQ(response.warnings(), QList<StatusRecord>({{"W", "m", "c"}}));
    ASSERT_EQ(response.bookings().size(), 2);
    EXPECT_EQ(response.bookings()[0].hotelId(), "first");
    EXPECT_EQ(response.bookings()[0].bookings().size(), 1);
    EXPECT_EQ(response.bookings()[1].hotelId(), "second");
    EXPECT_TRUE(response.bookings()[1].bookings().isEmpty());
}

TEST(GetBookingResponseTest, RefusesAnotherRootOrBrokenXml) {
    EXPECT_EQ(errorOf("<bookings/>"), "Elément racine <message> attendu, <bookings> trouvé.");
    EXPECT_EQ(errorOf("<message><bookings></message>"), "Start-end tags mismatch (position 21)");
}
