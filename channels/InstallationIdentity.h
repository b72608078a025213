#pragma once

#include <QString>

namespace velmora {

class IniFile;

// Who this installation is to the maker's web server, and where that server is. Kept in the
// section "Installation" of "VelmoraTarvix.ini" (keys CustomerId, Owner, ServerURL, WebSite),
// written by the installation procedure; the program only reads it.
struct InstallationIdentity {
    static inline const QString DefaultWebSite = QStringLiteral("https://www.velmora.fr");

    QString customerId;
    QString owner;
    QString serverUrl; // empty: nothing is exchanged with the maker's server
    QString webSite;

    static InstallationIdentity read(const IniFile &ini);

    // The server address without its trailing "/", ready for a path to be appended.
    QString serverBase() const;

    // Empty when `url` may carry this installation's exchanges; otherwise the French reason it
    // may not. The configuration carries the channel passwords, so the server is reached over
    // https; plain http is accepted only on the loopback (127.0.0.0/8, localhost, [::1]), where
    // nothing leaves the machine.
    static QString serverUrlProblem(const QString &url);
};

} // namespace velmora
