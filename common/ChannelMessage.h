#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <pugixml.hpp>

namespace velmora {

// Both channel exchanges (UpdateInventory and GetBooking) speak the same family of documents:
// a `message` root, an `authentication` element carrying the credentials, and answers listing
// `success`, `failure` and `warning` records. These shapes are kept here once.

// A `failure` or `warning`: attributes `type` and `message`, text of the child `comment`.
struct StatusRecord {
    QString type;
    QString message;
    QString comment;

    bool operator==(const StatusRecord &) const = default;
};

// Reads the status lists of an answer's `message` element, in document order. Only the
// elements present are listed; reading adds nothing to the document.
class ChannelStatus {
public:
    explicit ChannelStatus(const pugi::xml_node &message)
        : m_message(message) {}

    QStringList successes() const;
    QList<StatusRecord> failures() const;
    QList<StatusRecord> warnings() const;

private:
    QList<StatusRecord> records(const char *name) const;

    pugi::xml_node m_message;
};

// Appends to a request's `message` the `authentication` element, `login` written before
// `password` (channels read them in that order).
void appendAuthentication(pugi::xml_node message, const QString &login, const QString &password);

} // namespace velmora
