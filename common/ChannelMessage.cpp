#include "common/ChannelMessage.h"

#include "common/XmlDocument.h"

namespace velmora {

QStringList ChannelStatus::successes() const {
    QStringList texts;
    for (const pugi::xml_node &success : m_message.children("success"))
        texts.append(elementText(success));
    return texts;
}

QList<StatusRecord> ChannelStatus::failures() const {
    return records("failure");
}

QList<StatusRecord> ChannelStatus::warnings() const {
    return records("warning");
}

QList<StatusRecord> ChannelStatus::records(const char *name) const {
    QList<StatusRecord> list;
    for (const pugi::xml_node &record : m_message.children(name))
        list.append(
            {attributeText(record, "type"), attributeText(record, "message"), childText(record, "comment")});
    return list;
}

void appendAuthentication(pugi::xml_node message, const QString &login, const QString &password) {
    pugi::xml_node authentication = message.append_child("authentication");
    setAttribute(authentication, "login", login);
    setAttribute(authentication, "password", password);
}

} // namespace velmora
