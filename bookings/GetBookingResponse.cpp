/*
 * Parses a GetBooking answer once and exposes it through small view objects that read attributes
 * and children only when asked. Each view holds one pugixml node. Child accessors wrap `child()`,
 * which gives a null node when the element is absent, so a chain of reads through missing elements
 * yields empty views and empty text instead of failing. List accessors go through childViews. The
 * response owns the parsed document, and its constructor refuses a deeply nested booking before
 * any view is handed out.
 */
#include "bookings/GetBookingResponse.h"

#include "common/Error.h"
#include "common/PeerText.h"
#include "common/XmlDocument.h"

namespace velmora {

namespace getbooking {

namespace {

// Keeps every child of `parent` named `name`, in document order. A null parent, such as an absent
// `rooms` wrapper, has no children, so the list is empty.
template <typename View> QList<View> childViews(const pugi::xml_node &parent, const char *name) {
    QList<View> views;
    for (const pugi::xml_node &child : parent.children(name))
        views.append(View(child));
    return views;
}

} // namespace

// An absent element returns empty markup without reaching elementXml, so no size limit is checked
// for it.
QByteArray Element::xml(bool indented, qsizetype maximumSize) const {
    return m_node ? elementXml(m_node, indented, maximumSize) : QByteArray();
}
QString Element::attribute(const char *name) const {
    return attributeText(m_node, name);
}
int Element::integerAttribute(const char *name) const {
    return attributeInt(m_node, name);
}

QString Address::postalCode() const {
    return attribute("postalCode");
}
QString Address::city() const {
    return attribute("city");
}
QString Address::country() const {
    return attribute("country");
}

QString Contact::email() const {
    return attribute("email");
}
QString Contact::phone() const {
    return attribute("phone");
}
QString Contact::fax() const {
    return attribute("fax");
}
Address Contact::address() const {
    // `child` of a null contact node is itself null, so a missing contact also gives an absent
    // Address.
    return Address(m_node.child("address"));
}

QString CreditCard::number() const {
    return attribute("number");
}
QString CreditCard::cardHolder() const {
    return attribute("cardHolder");
}
QString CreditCard::expiryDate() const {
    return attribute("expiryDate");
}
QString CreditCard::cardType() const {
    return attribute("cardType");
}

QString Customer::firstName() const {
    return attribute("firstName");
}
QString Customer::lastName() const {
    return attribute("lastName");
}
QString Customer::title() const {
    return attribute("title");
}
Contact Customer::contact() const {
    return Contact(m_node.child("contact"));
}
CreditCard Customer::creditCard() const {
    return CreditCard(m_node.child("creditCard"));
}
QString Customer::comment() const {
    // Unlike the other fields, the comment is the text of a child element, not an attribute.
    return childText(m_node, "comment");
}

QString Stay::date() const {
    return attribute("date");
}
QString Stay::from() const {
    return attribute("from");
}
QString Stay::to() const {
    return attribute("to");
}
// This is the one Stay field that can raise: stayRoomQuantity catches the ConversionError and
// counts one room.
int Stay::quantity() const {
    return integerAttribute("quantity");
}
QString Stay::unitPrice() const {
    return attribute("unitPrice");
}

QString Guest::firstName() const {
    return attribute("firstName");
}
QString Guest::lastName() const {
    return attribute("lastName");
}
QString Guest::title() const {
    return attribute("title");
}
QString Guest::birthDate() const {
    return attribute("birthDate");
}

QString Room::id() const {
    return attribute("id");
}
QList<Stay> Room::stays() const {
    // Stays sit inside a `stays` wrapper element. A room without that wrapper lists none.
    return childViews<Stay>(m_node.child("stays"), "stay");
}
QList<Guest> Room::guests() const {
    return childViews<Guest>(m_node.child("guests"), "guest");
}

QString DistributorComment::name() const {
    return attribute("name");
}
QString DistributorComment::text() const {
    // The element's own text content, where the other fields are attributes.
    return elementText(m_node);
}

QString Booking::id() const {
    return attribute("id");
}
QString Booking::action() const {
    return attribute("action");
}
QString Booking::totalAmount() const {
    return attribute("totalAmount");
}
QString Booking::paidAmount() const {
    return attribute("paidAmount");
}
QString Booking::dueAmount() const {
    return attribute("dueAmount");
}
QString Booking::origin() const {
    return attribute("origin");
}
int Booking::originId() const {
    return integerAttribute("originId");
}
QString Booking::currency() const {
    return attribute("currency");
}
QString Booking::date() const {
    return attribute("date");
}
QString Booking::lastModificationDate() const {
    return attribute("lastModificationDate");
}
int Booking::paxCount() const {
    return integerAttribute("paxCount");
}
Customer Booking::customer() const {
    return Customer(m_node.child("customer"));
}
QList<Room> Booking::rooms() const {
    return childViews<Room>(m_node.child("rooms"), "room");
}
QList<DistributorComment> Booking::distributor() const {
    // Comments sit inside the booking's `distributor` element. A booking without one has an empty
    // list.
    return childViews<DistributorComment>(m_node.child("distributor"), "comment");
}

QString Bookings::hotelId() const {
    return attribute("hotelId");
}
QList<Booking> Bookings::bookings() const {
    // Bookings are direct children of this element, with no wrapper, unlike rooms, stays and
    // guests.
    return childViews<Booking>(m_node, "booking");
}

} // namespace getbooking

// m_message is read from m_document, and m_status from m_message. This works only because the
// class declares the members in that same order.
GetBookingResponse::GetBookingResponse(const QByteArray &body)
    : m_document(parseXml(body))
    , m_message(requireRoot(m_document, "message"))
    , m_status(m_message) {
    // Every booking of every `bookings` list is checked, not just the first, so one deep booking
    // anywhere refuses the whole answer. For example, with the limit at 32, a booking nesting 33
    // levels raises Error naming its id through peerText.
    for (const pugi::xml_node &list : m_message.children("bookings"))
        for (const pugi::xml_node &booking : list.children("booking"))
            if (nestingDepth(booking, MaximumBookingDepth) > MaximumBookingDepth)
                throw Error(QStringLiteral("Réponse GetBooking refusée : la réservation %1 imbrique ses "
                                           "éléments sur plus de %2 niveaux.")
                                .arg(peerText(attributeText(booking, "id")))
                                .arg(MaximumBookingDepth));
}

// An answer without a `bookings` element gives an empty list.
QList<getbooking::Bookings> GetBookingResponse::bookings() const {
    QList<getbooking::Bookings> lists;
    for (const pugi::xml_node &bookings : m_message.children("bookings"))
        lists.append(getbooking::Bookings(bookings));
    return lists;
}

} // namespace velmora
