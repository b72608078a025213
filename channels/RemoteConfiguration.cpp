/*
 * Downloads the configuration document on a borrowed HTTP client whose options are switched for
 * the duration of the download, then parses it whole before touching any setting. The "DEFAULT"
 * configuration and then the customer's own are applied to a copy of the channel map, so the
 * customer's values overwrite the default ones. The caller's map is replaced only when at least
 * one of them was found. ApplyConfiguration sends each property to the first channel whose key
 * prefix it starts with, and applyProperty sets the field named by the rest of the key. Every
 * exception ends in a log line, never in the caller.
 */
#include "channels/RemoteConfiguration.h"

#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/UrlEncode.h"

#include <utility>

namespace velmora {

namespace {

const QString ErrorLine = QStringLiteral("Erreur lors de la mise à jour de la configuration : ");

// Sets the setting named by `suffix` (the key without its channel prefix); false when the
// suffix names no setting.
bool applyProperty(ChannelSettings &channel, const QString &suffix, const QString &value) {
    // Suffixes are compared exactly. Any "Activated" value other than "True" deactivates the
    // channel, so "true" or "1" both give false.
    if (suffix == QLatin1String("Activated"))
        channel.activated = value == QLatin1String("True");
    else if (suffix == QLatin1String("UserName"))
        channel.userName = value;
    else if (suffix == QLatin1String("Password"))
        channel.password = value; // the stored (enciphered) form, as the ini file holds it
    else if (suffix == QLatin1String("UpdateInventoryURL"))
        channel.updateInventoryUrl = value;
    else if (suffix == QLatin1String("GetBookingURL"))
        channel.getBookingUrl = value;
    else if (suffix == QLatin1String("HotelId"))
        channel.hotelId = value;
    else
        return false;
    return true;
}

// The configuration is a plain document download, which follows redirections as a browser
// would, within its own time limit; the channel client it shares answers redirections as errors
// and waits as long as a channel may take. Its options are lent for the download and given back
// whatever happens. A redirection to plain http elsewhere than this machine is still refused by
// the client.
class ConfigurationDownload {
public:
    ConfigurationDownload(HttpClient &http, int timeoutSeconds)
        : m_http(http)
        , m_saved(http.options()) {
        // Starts from a copy of the client's current options, so only the three fields below
        // differ from what the client had.
        HttpOptions options = m_saved;
        options.followRedirects = true;
        options.timeoutSeconds = timeoutSeconds;
        // The connection limit never exceeds the whole download's limit. With a timeout of 20, a
        // connection limit of 0 or 30 becomes 20, while 5 stays 5.
        if (options.connectTimeoutSeconds <= 0 || options.connectTimeoutSeconds > timeoutSeconds)
            options.connectTimeoutSeconds = timeoutSeconds;
        m_http.setOptions(options);
    }
    // Runs whenever the object leaves its scope, including when the download throws, so the client
    // always gets its own options back.
    ~ConfigurationDownload() { m_http.setOptions(m_saved); }
    ConfigurationDownload(const ConfigurationDownload &) = delete;
    ConfigurationDownload &operator=(const ConfigurationDownload &) = delete;

private:
    HttpClient &m_http;
    HttpOptions m_saved;
};

// Applied only after both configurations are merged. A channel activated by "DEFAULT" but
// deactivated by the customer's configuration therefore ends with empty credentials, addresses and
// hotel id.
void emptyWhenDeactivated(ChannelSettings &channel) {
    if (channel.activated)
        return;
    channel.userName.clear();
    channel.password.clear();
    channel.updateInventoryUrl.clear();
    channel.getBookingUrl.clear();
    channel.hotelId.clear();
}

} // namespace

RemoteConfiguration::RemoteConfiguration(HttpClient &http, LogWriter log)
    : m_http(http)
    , m_log(std::move(log)) {}

QString RemoteConfiguration::requestUrl(const InstallationIdentity &identity) {
    return identity.serverBase() + QStringLiteral("/Php/Velmora.GetConfig.php?ID=") + identity.customerId +
           QStringLiteral("&OWNER=") + URLEncode(identity.owner.toUtf8());
}

void RemoteConfiguration::ApplyConfiguration(const QString &databaseId,
                                             const VelmoraConfiguration::Configuration &configuration,
                                             ChannelSettingsMap &channels) {
    for (const VelmoraConfiguration::Property &property : configuration.properties()) {
        // A property with an empty DatabaseId applies to every database.
        if (!property.databaseId.isEmpty() && property.databaseId != databaseId)
            continue;
        // Channels are tried in the map's key order. The first whose prefix plus '_' begins the
        // key takes the property, and no other channel is tried.
        for (auto channel = channels.begin(); channel != channels.end(); ++channel) {
            const QString prefix = channelKeyPrefix(channel.key()) + QLatin1Char('_');
            if (property.key.startsWith(prefix)) {
                applyProperty(channel.value(), property.key.mid(prefix.size()), property.value);
                break;
            }
        }
    }
}

void RemoteConfiguration::update(const InstallationIdentity &identity, const QString &databaseId,
                                 ChannelSettingsMap &channels) {
    // Cleared first, so every path that returns early or fails leaves it false.
    m_customerFound = false;
    if (identity.serverUrl.isEmpty()) {
        m_log(QStringLiteral("Pas de mise à jour de la configuration : adresse du serveur non définie."),
              LogKind::Information);
        return;
    }
    // A non-empty text means the address is refused, and it becomes the error message.
    const QString problem = InstallationIdentity::serverUrlProblem(identity.serverUrl);
    if (!problem.isEmpty()) {
        m_log(ErrorLine + problem, LogKind::Error);
        return;
    }

    try {
        QByteArray body;
        {
            // The inner block ends right after the download, so the client's options are restored
            // before the document is parsed.
            ConfigurationDownload download(m_http, m_timeoutSeconds);
            body = m_http.get(requestUrl(identity));
        }
        const VelmoraConfiguration document(body);
        const QList<VelmoraConfiguration::Configuration> configurations = document.configurations();

        // Applied to a copy, handed over only once everything went through.
        ChannelSettingsMap applied = channels;
        bool found = false;
        // The order matters: "DEFAULT" first, then the customer's id, so the later configuration
        // overwrites the earlier one's values.
        for (const QString &id : {QStringLiteral("DEFAULT"), identity.customerId}) {
            for (const VelmoraConfiguration::Configuration &configuration : configurations) {
                if (configuration.id() == id) {
                    found = true;
                    // Only a match on the customer's own id sets the flag; a "DEFAULT" match alone
                    // leaves it false.
                    m_customerFound = m_customerFound || id == identity.customerId;
                    ApplyConfiguration(databaseId, configuration, applied);
                    // Only the first configuration carrying a given id is applied.
                    break;
                }
            }
        }
        // Neither configuration was present: the caller's map keeps its previous settings.
        if (!found) {
            m_log(QStringLiteral("Pas de mise à jour de la configuration : aucune configuration trouvée."),
                  LogKind::Information);
            return;
        }
        for (ChannelSettings &channel : applied)
            emptyWhenDeactivated(channel);
        channels = std::move(applied);
    } catch (const std::exception &e) {
        // Read after the lent options were given back, so this is the client's own cancel flag. A
        // set flag or a global abort turns the failure into the stop message.
        const std::shared_ptr<std::atomic<bool>> cancel = m_http.options().cancel;
        if (HttpClient::aborting() || (cancel && cancel->load()))
            m_log(QStringLiteral("Téléchargement de la configuration interrompu : arrêt du programme."),
                  LogKind::Information);
        else
            m_log(ErrorLine + errorMessage(e), LogKind::Error);
    }
}

} // namespace velmora
