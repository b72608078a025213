#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <pugixml.hpp>

namespace velmora {

// The configuration document of the maker's server:
//   Velmora
//     Configurations
//       Configuration Id= Owner=     repeated
//         Active, CreationDate, UpdateCount, ... Version   (text elements)
//         Alerts     → Alert Key= Value=                   repeated
//         Properties → Property Key= DatabaseId= Value=    repeated
// Only Properties are applied; the other elements are the server's records about the
// installation and are offered as the text they hold. Absent parts read as empty text or empty
// lists. A body that is not well-formed XML, or whose root is not `Velmora`, raises Error when
// constructed.
class VelmoraConfiguration {
public:
    struct Alert {
        QString key;
        QString value;

        bool operator==(const Alert &) const = default;
    };

    struct Property {
        QString key;
        QString databaseId; // empty: applies to every database
        QString value;

        bool operator==(const Property &) const = default;
    };

    // One `Configuration` element. Valid while its VelmoraConfiguration lives.
    class Configuration {
    public:
        explicit Configuration(const pugi::xml_node &node)
            : m_node(node) {}

        QString id() const;
        QString owner() const;
        QString active() const;
        QList<Alert> alerts() const;
        QString creationDate() const;
        QString updateCount() const;
        QString launchCount() const;
        QString createdStaysCount() const;
        QString modifiedStaysCount() const;
        QString cancelledStaysCount() const;
        QString lastUpdate() const;
        QString lastLaunch() const;
        QString lastIp() const;
        QString error() const;
        QString version() const;
        // In document order: a later property of the same key overrides an earlier one.
        QList<Property> properties() const;

    private:
        pugi::xml_node m_node;
    };

    explicit VelmoraConfiguration(const QByteArray &body);
    VelmoraConfiguration(const VelmoraConfiguration &) = delete;
    VelmoraConfiguration &operator=(const VelmoraConfiguration &) = delete;

    // In document order.
    QList<Configuration> configurations() const;

private:
    pugi::xml_document m_document;
    pugi::xml_node m_root;
};

} // namespace velmora
