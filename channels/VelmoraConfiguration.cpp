#include "channels/VelmoraConfiguration.h"

#include "common/XmlDocument.h"

namespace velmora {

using Configuration = VelmoraConfiguration::Configuration;

QString Configuration::id() const {
    return attributeText(m_node, "Id");
}
QString Configuration::owner() const {
    return attributeText(m_node, "Owner");
}
QString Configuration::active() const {
    return childText(m_node, "Active");
}
QString Configuration::creationDate() const {
    return childText(m_node, "CreationDate");
}
QString Configuration::updateCount() const {
    return childText(m_node, "UpdateCount");
}
QString Configuration::launchCount() const {
    return childText(m_node, "LaunchCount");
}
QString Configuration::createdStaysCount() const {
    return childText(m_node, "CreatedStaysCount");
}
QString Configuration::modifiedStaysCount() const {
    return childText(m_node, "ModifiedStaysCount");
}
QString Configuration::cancelledStaysCount() const {
    return childText(m_node, "CancelledStaysCount");
}
QString Configuration::lastUpdate() const {
    return childText(m_node, "LastUpdate");
}
QString Configuration::lastLaunch() const {
    return childText(m_node, "LastLaunch");
}
QString Configuration::lastIp() const {
    return childText(m_node, "LastIP");
}
QString Configuration::error() const {
    return childText(m_node, "Error");
}
QString Configuration::version() const {
    return childText(m_node, "Version");
}

QList<VelmoraConfiguration::Alert> Configuration::alerts() const {
    QList<Alert> alerts;
    for (const pugi::xml_node &alert : m_node.child("Alerts").children("Alert"))
        alerts.append({attributeText(alert, "Key"), attributeText(alert, "Value")});
    return alerts;
}

QList<VelmoraConfiguration::Property> Configuration::properties() const {
    QList<Property> properties;
    for (const pugi::xml_node &property : m_node.child("Properties").children("Property"))
        properties.append({attributeText(property, "Key"), attributeText(property, "DatabaseId"),
                           attributeText(property, "Value")});
    return properties;
}

VelmoraConfiguration::VelmoraConfiguration(const QByteArray &body)
    : m_document(parseXml(body))
    , m_root(requireRoot(m_document, "Velmora")) {}

QList<Configuration> VelmoraConfiguration::configurations() const {
    QList<Configuration> configurations;
    for (const pugi::xml_node &configuration : m_root.child("Configurations").children("Configuration"))
        configurations.append(Configuration(configuration));
    return configurations;
}

} // namespace velmora
