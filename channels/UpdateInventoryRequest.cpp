#include "channels/UpdateInventoryRequest.h"

#include "common/ChannelMessage.h"
#include "common/PeerText.h"
#include "common/XmlDocument.h"

#include <sstream>

namespace velmora {

QString UpdateInventoryRequest::Room::id() const {
    return attributeText(m_room, "id");
}

void UpdateInventoryRequest::Room::addAvailability(const QDate &date, int quantity) {
    pugi::xml_node inventory = m_room.child("inventory");
    if (!inventory)
        inventory = m_room.append_child("inventory");
    pugi::xml_node availability = inventory.append_child("availability");
    setAttribute(availability, "date",
                 QString::asprintf("%.4d-%.2d-%.2d", date.year(), date.month(), date.day()));
    availability.append_attribute("quantity").set_value(quantity);
}

UpdateInventoryRequest::UpdateInventoryRequest(const QString &login, const QString &password,
                                               const QString &hotelId) {
    requireXmlText(login, QStringLiteral("Le nom d'utilisateur"));
    requireXmlText(password, QStringLiteral("Le mot de passe"));
    requireXmlText(hotelId, QStringLiteral("L'identifiant Hotel"));
    pugi::xml_node message = m_document.append_child("message");
    appendAuthentication(message, login, password);
    m_inventoryUpdate = message.append_child("inventoryUpdate");
    setAttribute(m_inventoryUpdate, "hotelId", hotelId);
}

UpdateInventoryRequest::Room UpdateInventoryRequest::addRoom(const QString &id) {
    requireXmlText(id, QStringLiteral("Le type de chambre « %1 »").arg(peerText(id)));
    pugi::xml_node room = m_inventoryUpdate.append_child("room");
    setAttribute(room, "id", id);
    return Room(room);
}

QByteArray UpdateInventoryRequest::toXml() const {
    return elementXml(m_document.document_element());
}

QByteArray UpdateInventoryRequest::toDocumentXml() const {
    std::ostringstream stream;
    m_document.save(stream, "\t", pugi::format_default, pugi::encoding_utf8);
    return QByteArray::fromStdString(stream.str());
}

} // namespace velmora
