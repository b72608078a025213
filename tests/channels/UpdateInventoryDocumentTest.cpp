#include "channels/UpdateInventoryRequest.h"
#include "channels/UpdateInventoryResponse.h"
#include "common/Error.h"
#include "common/XmlDocument.h"

#include <QList>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

std::string text(const QByteArray &bytes) {
    return bytes.toStdString();
}

} // namespace

TEST(UpdateInventoryRequestTest, SerialisesRoomsInTheOrderAddedWithTheirDays) {
    UpdateInventoryRequest request("user", "secret", "H1");
    UpdateInventoryRequest::Room a = request.addRoom("A");
    a.addAvailability(QDate(2024, 1, 5), 3);
    a.addAvailability(QDate(2024, 12, 31), 0);
    UpdateInventoryRequest::Room b = request.addRoom("B");
    b.addAvailability(QDate(987, 1, 5), -2);
    EXPECT_EQ(a.id(), "A");
    EXPECT_EQ(
        text(request.toXml()),
        "<message><authentication login=\"user\" password=\"secret\"/>"
        "<inventoryUpdate hotelId=\"H1\">"
        "<room id=\"A\"><inventory>"
        "<availability date=\"2024-01-05\" quantity=\"3\"/>"
        "<availability date=\"2024-12-31\" quantity=\"0\"/>"
        "</inventory></room>"
        "<room id=\"B\"><inventory><availability date=\"0987-01-05\" quantity=\"-2\"/></inventory></room>"
        "</inventoryUpdate></message>");
}

// A room whose days were all left out is still sent, without inventory.
TEST(UpdateInventoryRequestTest, RoomWithoutAvailabilityHasNoInventory) {
    UpdateInventoryRequest request("u", "p", "h");
    request.addRoom("");
    request.addRoom("B").addAvailability(QDate(2024, 3, 1), 4);
    EXPECT_EQ(text(request.toXml()),
              "<message><authentication login=\"u\" password=\"p\"/><inventoryUpdate hotelId=\"h\">"
              "<room id=\"\"/><room id=\"B\"><inventory><availability date=\"2024-03-01\" quantity=\"4\"/>"
              "</inventory></room></inventoryUpdate></message>");
}

TEST(UpdateInventoryRequestTest, EscapesMarkupCharactersAndReadsBackTheSameValues) {
    const QString password = QStringLiteral("p&<\"w\u00E9");
    const QString type = QStringLiteral("A&B<\"C\">");
    UpdateInventoryRequest request("l'x", password, QStringLiteral("H\u00F4tel"));
    request.addRoom(type);
    const QByteArray xml = request.toXml();
    EXPECT_NE(xml.indexOf("password=\"p&amp;&lt;&quot;w\xC3\xA9\""), -1) << text(xml);
    EXPECT_NE(xml.indexOf("id=\"A&amp;B&lt;&quot;C&quot;"), -1) << text(xml);

    const pugi::xml_document parsed = parseXml(xml);
    const pugi::xml_node message = requireRoot(parsed, "message");
    EXPECT_EQ(attributeText(message.child("authentication"), "login"), "l'x");
    EXPECT_EQ(attributeText(message.child("authentication"), "password"), password);
    EXPECT_EQ(attributeText(message.child("inventoryUpdate"), "hotelId"), QStringLiteral("H\u00F4tel"));
    EXPECT_EQ(attributeText(message.child("inventoryUpdate").child("room"), "id"), type);
}

TEST(UpdateInventoryRequestTest, DocumentTextCarriesTheSameMessage) {
    UpdateInventoryRequest request("u", "p", "h");
    request.addRoom("A").addAvailability(QDate(2024, 3, 1), 4);
    const QByteArray saved = request.toDocumentXml();
    EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\"?>\n<message>\n")) << text(saved);
    EXPECT_EQ(elementXml(requireRoot(parseXml(saved), "message")), request.toXml());
}

TEST(UpdateInventoryResponseTest, ListsStatusRecordsInDocumentOrder) {
    const UpdateInventoryResponse response(
        "<message><success>ok</success><failure type=\"T1\" message=\"M1\"><comment>C1</comment></failure>"
        "<warning type=\"W\" message=\"WM\"><comment>WC</comment></warning>"
        "<failure type=\"T2\" message=\"M2\"/><success/></message>");
    EXPECT_EQ(response.successes(), QStringList({"ok", ""}));
    EXPECT_EQ(response.failures(), QList<StatusRecord>({{"T1", "M1", "C1"}, {"T2", "M2", ""}}));
    EXPECT_EQ(response.warnings(), QList<StatusRecord>({{"W", "WM", "WC"}}));
}

TEST(UpdateInventoryResponseTest, EmptyMessageHasEmptyLists) {
    const UpdateInventoryResponse response("<?xml version=\"1.0\"?>\n<message>\n</message>\n");
    EXPECT_TRUE(response.successes().isEmpty());
    EXPECT_TRUE(response.failures().isEmpty());
    EXPECT_TRUE(response.warnings().isEmpty());
}

TEST(UpdateInventoryResponseTest, RefusesAnotherRootOrBrokenXml) {
    try {
        UpdateInventoryResponse response("<html><body>502</body></html>");
        FAIL() << "wrong root accepted";
    } catch (const Error &e) {
        EXPECT_EQ(e.message().toStdString(), "Elément racine <message> attendu, <html> trouvé.");
    }
    EXPECT_THROW(UpdateInventoryResponse("<message><failure></message>"), Error);
}
