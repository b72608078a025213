#include "common/Error.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

const std::array<std::pair<FailureKind, const char *>, 8> KindNames{{
    {FailureKind::Other, "other"},
    {FailureKind::Unreachable, "unreachable"},
    {FailureKind::Timeout, "timeout"},
    {FailureKind::Tls, "tls"},
    {FailureKind::Refused, "refused"},
    {FailureKind::ServerError, "server"},
    {FailureKind::Database, "database"},
    {FailureKind::Settings, "settings"},
}};

} // namespace

QString failureKindName(FailureKind kind) {
    for (const auto &[k, name] : KindNames)
        if (k == kind)
            return QString::fromLatin1(name);
    return QStringLiteral("other");
}

FailureKind failureKindFromName(const QString &name) {
    for (const auto &[kind, text] : KindNames)
        if (name == QLatin1String(text))
            return kind;
    return FailureKind::Other;
}

Error::Error(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message) {}

Error::Error(FailureKind kind, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_kind(kind) {}

QString errorMessage(const std::exception &e) {
    if (auto *error = dynamic_cast<const Error *>(&e))
        return error->message();
    return QString::fromUtf8(e.what());
}

FailureKind failureKindOf(const std::exception &e) {
    if (auto *error = dynamic_cast<const Error *>(&e))
        return error->kind();
    return FailureKind::Other;
}

} // namespace velmora
