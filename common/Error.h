#pragma once

#include <QString>
#include <stdexcept>

namespace velmora {

// What kind of failure an error is, chosen where it happens (the HTTP client, the channel's
// exchange, the database layer) so that whoever shows it picks its advice by kind, never by
// reading the text back. The history stores it with the run's row.
enum class FailureKind {
    Other,       // anything else
    Unreachable, // the server cannot be reached: no connection, no such name, the exchange cut
    Timeout,     // the server did not finish the exchange in time
    Tls,         // the secure connection failed (certificate, handshake)
    Refused,     // the channel refused: its failure records, HTTP 401 / 403 and other 4xx
    ServerError, // the server is in trouble: HTTP 5xx
    Database,    // the hotel's database failed (connection, statement)
    Settings,    // the channel's account is incomplete in the settings
};

// The stored name of a kind: "other", "unreachable", "timeout", "tls", "refused", "server",
// "database", "settings".
QString failureKindName(FailureKind kind);
// The kind of a stored name; Other for an empty or unknown name.
FailureKind failureKindFromName(const QString &name);

// Every failure of the system is an exception carrying its kind and its message text (French for
// the system's own messages; the driver's, HTTP client's and XML parser's texts pass unchanged).
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message);
    Error(FailureKind kind, const QString &message);
    QString message() const { return m_message; }
    FailureKind kind() const { return m_kind; }

private:
    QString m_message;
    FailureKind m_kind = FailureKind::Other;
};

// A text that does not read as the number or date it should be.
class ConversionError : public Error {
public:
    using Error::Error;
};

// The message of any exception, for the places that catch everything.
QString errorMessage(const std::exception &e);
// The kind of any exception: Other for one that is no Error.
FailureKind failureKindOf(const std::exception &e);

} // namespace velmora
