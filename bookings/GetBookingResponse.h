#pragma once

#include "common/ChannelMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <pugixml.hpp>

namespace velmora {

// Typed views of a channel's GetBooking answer. Each class wraps one element of the response
// and reads straight from the document:
// - an absent attribute reads as empty text;
// - an absent child element reads as an empty element (a view over nothing), so reading never
//   fails for a missing part;
// - lists hold only the elements present, in document order;
// - integer attributes raise ConversionError when their text (empty when absent) is no integer.
// Reading never adds anything to the document, so a booking's stored text is what the channel
// sent. Views are valid while their GetBookingResponse lives.
namespace getbooking {

// Common ground of the views: the wrapped node, null for an absent element.
class Element {
public:
    explicit Element(const pugi::xml_node &node = pugi::xml_node())
        : m_node(node) {}

    bool isPresent() const { return !m_node.empty(); }
    // The element's markup with its attributes and descendants, no declaration; empty when absent.
    // With a `maximumSize`, a longer markup raises Error (see elementXml).
    QByteArray xml(bool indented = false, qsizetype maximumSize = -1) const;

protected:
    QString attribute(const char *name) const;
    int integerAttribute(const char *name) const;

    pugi::xml_node m_node;
};

class Address : public Element {
public:
    using Element::Element;
    QString postalCode() const;
    QString city() const;
    QString country() const;
};

class Contact : public Element {
public:
    using Element::Element;
    QString email() const;
    QString phone() const;
    QString fax() const;
    Address address() const;
};

class CreditCard : public Element {
public:
    using Element::Element;
    QString number() const;
    QString cardHolder() const;
    QString expiryDate() const;
    QString cardType() const;
};

class Customer : public Element {
public:
    using Element::Element;
    QString firstName() const;
    QString lastName() const;
    QString title() const;
    Contact contact() const;
    CreditCard creditCard() const;
    QString comment() const;
};

class Stay : public Element {
public:
    using Element::Element;
    QString date() const;
    QString from() const;
    QString to() const;
    int quantity() const;
    QString unitPrice() const;
};

class Guest : public Element {
public:
    using Element::Element;
    QString firstName() const;
    QString lastName() const;
    QString title() const;
    QString birthDate() const;
};

class Room : public Element {
public:
    using Element::Element;
    QString id() const;
    QList<Stay> stays() const;
    QList<Guest> guests() const;
};

// A `comment` of the booking's `distributor`.
class DistributorComment : public Element {
public:
    using Element::Element;
    QString name() const;
    QString text() const;
};

class Booking : public Element {
public:
    using Element::Element;
    QString id() const;
    QString action() const;
    QString totalAmount() const;
    QString paidAmount() const;
    QString dueAmount() const;
    QString origin() const;
    int originId() const;
    QString currency() const;
    QString date() const;
    QString lastModificationDate() const;
    int paxCount() const;
    Customer customer() const;
    QList<Room> rooms() const;
    QList<DistributorComment> distributor() const;
};

class Bookings : public Element {
public:
    using Element::Element;
    QString hotelId() const;
    QList<Booking> bookings() const;
};

} // namespace getbooking

// The answer's `message`: status lists and the `bookings` elements (a channel sends one; only
// the first is used). A body that is not well-formed XML, or whose root is not `message`,
// raises Error when constructed; so does a booking whose elements nest more than
// MaximumBookingDepth levels below it (a real booking nests four), before anything is stored:
// the stored text is indented by depth, so a deep nesting would cost memory with its square.
class GetBookingResponse {
public:
    static constexpr int MaximumBookingDepth = 32;
    // The most a booking's stored (indented) text may hold, in bytes of UTF-8.
    static constexpr qsizetype MaximumBookingXmlSize = 4 * 1024 * 1024;

    explicit GetBookingResponse(const QByteArray &body);
    GetBookingResponse(const GetBookingResponse &) = delete;
    GetBookingResponse &operator=(const GetBookingResponse &) = delete;

    QStringList successes() const { return m_status.successes(); }
    QList<StatusRecord> failures() const { return m_status.failures(); }
    QList<StatusRecord> warnings() const { return m_status.warnings(); }
    QList<getbooking::Bookings> bookings() const;

private:
    pugi::xml_document m_document;
    pugi::xml_node m_message;
    ChannelStatus m_status;
};

} // namespace velmora
