#pragma once

#include <QString>
#include <stdexcept>

namespace velmora {

// Every failure of the system is an exception carrying its message text (French for the
// system's own messages; the driver's, HTTP client's and XML parser's texts pass unchanged).
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A text that does not read as the number or date it should be.
class ConversionError : public Error {
public:
    using Error::Error;
};

// The message of any exception, for the places that catch everything.
QString errorMessage(const std::exception &e);

} // namespace velmora
