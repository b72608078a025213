#include "channels/InstallationIdentity.h"

#include "common/IniFile.h"
#include "common/SecureAddress.h"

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
    const QString problem = plainTextAddressProblem(url);
    if (problem.isEmpty())
        return {};
    if (problem.startsWith(QLatin1String("ce n'est pas")))
        return QStringLiteral("l'adresse du serveur Velmora n'est pas une adresse http ou https valide.");
    return QStringLiteral("l'adresse du serveur Velmora doit commencer par https:// "
                          "(les mots de passe des canaux ne doivent pas circuler en clair).");
}

} // namespace velmora
