#include "common/Error.h"

namespace velmora {

Error::Error(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message) {}

QString errorMessage(const std::exception &e) {
    if (auto *error = dynamic_cast<const Error *>(&e))
        return error->message();
    return QString::fromUtf8(e.what());
}

} // namespace velmora
