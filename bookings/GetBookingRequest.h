#pragma once

#include <QByteArray>
#include <QString>
#include <pugixml.hpp>

namespace velmora {

// The GetBooking request sent to a channel:
//   message
//     authentication login= password=    (the password in clear: never log this document)
//     bookings hotelId=
// The document type also knows `from`, `to` and `mode` on `bookings` and a `booking id=` child;
// this system asks for everything the channel holds and sends none of them.
// A login, password or hotel id holding a character that XML 1.0 forbids raises Error when
// constructed (see requireXmlText): nothing is sent.
class GetBookingRequest {
public:
    GetBookingRequest(const QString &login, const QString &password, const QString &hotelId);
    GetBookingRequest(const GetBookingRequest &) = delete;
    GetBookingRequest &operator=(const GetBookingRequest &) = delete;

    // The markup of `message` as posted: no declaration, nothing between elements, UTF-8.
    QByteArray toXml() const;

private:
    pugi::xml_document m_document;
};

} // namespace velmora
