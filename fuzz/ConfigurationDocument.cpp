// The maker's configuration document, read and applied as the remote configuration does:
// the "DEFAULT" configuration, then the installation's own, onto both channels' settings.

#include "channels/RemoteConfiguration.h"
#include "channels/VelmoraConfiguration.h"
#include "common/ChannelSettings.h"
#include "common/Error.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        const VelmoraConfiguration document(
            QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        RemoteConfiguration::ChannelSettingsMap channels{{ChamonixResaId, {}}, {AvailProId, {}}};
        const QList<VelmoraConfiguration::Configuration> configurations = document.configurations();
        for (const QString &id : {QStringLiteral("DEFAULT"), QStringLiteral("C42")}) {
            for (const VelmoraConfiguration::Configuration &configuration : configurations) {
                if (configuration.id() == id) {
                    RemoteConfiguration::ApplyConfiguration(QStringLiteral("H12"), configuration, channels);
                    break;
                }
            }
        }
        // The server's own records about the installation, offered as text.
        for (const VelmoraConfiguration::Configuration &configuration : configurations) {
            configuration.owner();
            configuration.active();
            configuration.alerts();
            configuration.creationDate();
            configuration.updateCount();
            configuration.launchCount();
            configuration.createdStaysCount();
            configuration.modifiedStaysCount();
            configuration.cancelledStaysCount();
            configuration.lastUpdate();
            configuration.lastLaunch();
            configuration.lastIp();
            configuration.error();
            configuration.version();
        }
    } catch (const Error &) {
        // A document the program refuses with a message.
    }
    return 0;
}
