#include "channels/InstallationIdentity.h"

#include "common/IniFile.h"

#include <QHostAddress>
#include <QUrl>

namespace velmora {

InstallationIdentity InstallationIdentity::read(const IniFile &ini) {
    // The store only reads; a copy keeps the caller's file untouched by contract.
    IniFile file(ini);
    const SettingsSection section(file, QStringLiteral("Installation"));
    InstallationIdentity identity;
    identity.customerId = section.readString(QStringLiteral("CustomerId"));
    identity.owner = section.readString(QStringLiteral("Owner"));
    identity.serverUrl = section.readString(QStringLiteral("ServerURL")).trimmed();
    identity.webSite = section.readString(QStringLiteral("WebSite"), DefaultWebSite);
    return identity;
}

QString InstallationIdentity::serverBase() const {
    QString base = serverUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString InstallationIdentity::serverUrlProblem(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    const QString host = parsed.host();
    if (!parsed.isValid() || host.isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("l'adresse du serveur Velmora n'est pas une adresse http ou https valide.");
    if (scheme == QLatin1String("https"))
        return {};
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
        return {};
    return QStringLiteral("l'adresse du serveur Velmora doit commencer par https:// "
                          "(les mots de passe des canaux ne doivent pas circuler en clair).");
}

} // namespace velmora
