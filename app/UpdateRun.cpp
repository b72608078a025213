#include "app/UpdateRun.h"

#include "channels/TdtmMain.h"

namespace velmora {

const QString UpdateRun::StoppedMessage =
    QStringLiteral("Mise à jour interrompue à la demande de l'utilisateur");
const QString UpdateRun::LockedMessage =
    QStringLiteral("Une autre mise à jour est en cours pour ce dossier de données.");

UpdateRun::UpdateRun(TdtmMain &module, QDateTime &lastSuccessfulRun, Hooks hooks)
    : m_module(module)
    , m_lastSuccessfulRun(lastSuccessfulRun)
    , m_hooks(std::move(hooks)) {}

UpdateRunResult UpdateRun::execute(const UpdateRunParameters &) {
    return {};
}

} // namespace velmora
