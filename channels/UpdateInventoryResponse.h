#pragma once

#include "common/ChannelMessage.h"

#include <QByteArray>
#include <pugixml.hpp>

namespace velmora {

// A channel's answer to UpdateInventory: a `message` holding any number of `success`, `failure`
// and `warning` elements. A body that is not well-formed XML, or whose root is not `message`,
// raises Error when constructed.
class UpdateInventoryResponse {
public:
    explicit UpdateInventoryResponse(const QByteArray &body);
    UpdateInventoryResponse(const UpdateInventoryResponse &) = delete;
    UpdateInventoryResponse &operator=(const UpdateInventoryResponse &) = delete;

    QStringList successes() const { return m_status.successes(); }
    QList<StatusRecord> failures() const { return m_status.failures(); }
    QList<StatusRecord> warnings() const { return m_status.warnings(); }

private:
    pugi::xml_document m_document;
    ChannelStatus m_status;
};

} // namespace velmora
