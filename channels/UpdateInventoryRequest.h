#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <pugixml.hpp>

namespace velmora {

// The UpdateInventory request sent to a channel:
//   message
//     authentication login= password=        (the password in clear: never log this document)
//     inventoryUpdate hotelId=
//       room id=                               repeated, in the order added
//         inventory                            only once the room has an availability
//           availability date= quantity=      repeated; `from` and `to` exist in the document
//                                              type but this system never sends them
// A login, password, hotel id or room type holding a character that XML 1.0 forbids raises
// Error (see requireXmlText) before anything is sent.
class UpdateInventoryRequest {
public:
    // A `room` of the request. Valid while its request lives.
    class Room {
    public:
        QString id() const;
        // Appends one day's free-room count ("yyyy-mm-dd", decimal count).
        void addAvailability(const QDate &date, int quantity);

    private:
        friend class UpdateInventoryRequest;
        explicit Room(const pugi::xml_node &room)
            : m_room(room) {}

        pugi::xml_node m_room;
    };

    UpdateInventoryRequest(const QString &login, const QString &password, const QString &hotelId);
    UpdateInventoryRequest(const UpdateInventoryRequest &) = delete;
    UpdateInventoryRequest &operator=(const UpdateInventoryRequest &) = delete;

    Room addRoom(const QString &id);

    // The markup of `message` as posted: no declaration, nothing between elements, UTF-8.
    QByteArray toXml() const;
    // The whole document as the XML library saves it to a file (declaration, indented): the
    // simulation file.
    QByteArray toDocumentXml() const;

private:
    pugi::xml_document m_document;
    pugi::xml_node m_inventoryUpdate;
};

} // namespace velmora
