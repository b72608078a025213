#pragma once

#include "channels/InstallationIdentity.h"
#include "channels/VelmoraConfiguration.h"
#include "common/ChannelSettings.h"
#include "log/LogWriter.h"

#include <QMap>
#include <QString>

namespace velmora {

class HttpClient;

// Downloads the installation's channel settings from the maker's web server and applies them.
// The server keeps a configuration "DEFAULT" for every installation and one per customer; the
// default is applied first and the customer's own second, so that its values win.
class RemoteConfiguration {
public:
    RemoteConfiguration(HttpClient &http, LogWriter log);

    // The bound of one download, in seconds (connection, request and answer): ConfigTimeout.
    void setTimeoutSeconds(int seconds) { m_timeoutSeconds = seconds; }

    // The settings of the table's channels, by identifier.
    using ChannelSettingsMap = QMap<QString, ChannelSettings>;

    // Downloads the configuration document and applies it to the channels. The whole
    // document is read before anything is applied, so a failure (server unreachable, HTTP
    // error, malformed document) leaves the settings exactly as they were and writes one line
    // "Erreur lors de la mise à jour de la configuration : " + the message. A document without
    // a "DEFAULT" or own configuration writes "Pas de mise à jour de la configuration : aucune
    // configuration trouvée." and changes nothing. Otherwise a channel left deactivated loses
    // its user name, password, URLs and hotel id. An empty server address writes one line and
    // downloads nothing; an address that is neither https nor on the loopback is refused with
    // the error line. The download follows redirections (the client in use is lent for it and
    // given back unchanged), but not to plain http anywhere but this machine. The download ends
    // after the timeout set above, or within a tenth of a second of a stop of the program
    // (the client's cancel flag, HttpClient::abortAll); a stop writes "Téléchargement de la
    // configuration interrompu : arrêt du programme." instead of the error line. Never raises.
    void update(const InstallationIdentity &identity, const QString &databaseId,
                ChannelSettingsMap &channels);
    // After a download that went through: whether the document held a configuration for the
    // customer's own number (the "DEFAULT" one alone applies to every number, known or not).
    bool customerFound() const { return m_customerFound; }

    // Applies the properties of one configuration in document order: a property whose
    // DatabaseId is neither empty nor `databaseId` is skipped; keys are compared exactly; an
    // "_Activated" value activates only when it is exactly "True"; keys of no channel in
    // `channels`, and unknown keys, are ignored.
    static void ApplyConfiguration(const QString &databaseId,
                                   const VelmoraConfiguration::Configuration &configuration,
                                   ChannelSettingsMap &channels);

    // Server base + "/Php/Velmora.GetConfig.php?ID=" + customer id as it is (not encoded) +
    // "&OWNER=" + owner encoded from UTF-8.
    static QString requestUrl(const InstallationIdentity &identity);

private:
    HttpClient &m_http;
    LogWriter m_log;
    int m_timeoutSeconds = 20;
    bool m_customerFound = false;
};

} // namespace velmora
