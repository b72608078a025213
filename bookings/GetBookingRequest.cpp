/*
 * Builds the GetBooking request document once, at construction, and serializes its root element
 * each time it is asked.
 */
#include "bookings/GetBookingRequest.h"

#include "common/ChannelMessage.h"
#include "common/XmlDocument.h"

namespace velmora {

GetBookingRequest::GetBookingRequest(const QString &login, const QString &password, const QString &hotelId) {
    requireXmlText(login, QStringLiteral("Le nom d'utilisateur"));
    requireXmlText(password, QStringLiteral("Le mot de passe"));
    requireXmlText(hotelId, QStringLiteral("L'identifiant Hotel"));
    // The three checks come first, so a refused value raises Error before the document holds any
    // node.
    pugi::xml_node message = m_document.append_child("message");
    appendAuthentication(message, login, password);
    setAttribute(message.append_child("bookings"), "hotelId", hotelId);
}

QByteArray GetBookingRequest::toXml() const {
    return elementXml(m_document.document_element());
}

} // namespace velmora
