#include "channels/UpdateInventoryResponse.h"

#include "common/XmlDocument.h"

namespace velmora {

UpdateInventoryResponse::UpdateInventoryResponse(const QByteArray &body)
    : m_document(parseXml(body))
    , m_status(requireRoot(m_document, "message")) {}

} // namespace velmora
