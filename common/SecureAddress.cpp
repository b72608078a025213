#include "common/SecureAddress.h"

#include "common/Error.h"
#include "common/PeerText.h"

#include <QHostAddress>
#include <QUrl>

namespace velmora {

QString plainTextAddressProblem(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    const QString host = parsed.host();
    if (!parsed.isValid() || host.isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("ce n'est pas une adresse http ou https valide.");
    if (scheme == QLatin1String("https"))
        return {};
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
        return {};
    return QStringLiteral(
        "elle doit commencer par https:// (les mots de passe ne doivent pas circuler en clair).");
}

void requireSecureAddress(const QString &url, const QString &what) {
    const QString problem = plainTextAddressProblem(url);
    if (!problem.isEmpty())
        // The address may come from the maker's server: a peer's text, shown escaped.
        throw Error(QStringLiteral("%1 refusée (%2) : %3").arg(what, peerText(url), problem));
}

} // namespace velmora
