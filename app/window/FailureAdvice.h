#pragma once

#include "app/UpdateRun.h"
#include "common/Error.h"
#include "log/SyncHealth.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// A failed run told to the hotel's staff: what failed and what to try, in plain French, chosen by
// the failure's kind (common/Error.h) as it was met, never by reading its text. The text itself
// ("Connexion impossible à 127.0.0.1:18082 : le serveur ne répond pas. Détail technique : ...")
// stays the technician's, behind a "Détails" button.

// One failure of a run: a channel's block, or the run's own step.
struct ChannelFailure {
    QString channel; // the channel's display name; empty for a failure of the run itself
    FailureKind kind = FailureKind::Other;
    QString message; // the failure's own text
    bool operator==(const ChannelFailure &) const = default;
};

// The failures of a run, in the channel table's order: each channel whose row failed, then the
// run's own failure when it had one. A failed result with neither is one failure of the run with
// its error text.
QList<ChannelFailure> runFailures(const UpdateRunResult &result);
// The channels whose last real run failed, as the history keeps them.
QList<ChannelFailure> healthFailures(const SyncHealth &health);

// What failed and what to try, one sentence each, without the final full stop: "Le serveur
// d'AvailPro ne répond pas. Vérifiez la connexion Internet de l'hôtel". By kind: a server out of
// reach or too slow, a secure connection that failed, a channel that refused (its failure records,
// an HTTP 4xx), a server in trouble (HTTP 5xx), the hotel's database, a channel account left
// incomplete; anything else is "La mise à jour d'AvailPro a échoué" with the advice to tell the
// maintainer if it goes on. Several failures: their sentences once each, then each advice once.
QString failureSentences(const QList<ChannelFailure> &failures);

// The banner: failureSentences followed by " ; la prochaine tentative aura lieu à 10:45." (the
// date too when it is not `now`'s day), or, with no run planned, ". Relancez ensuite la mise à
// jour avec « Mettre à jour maintenant »."
QString failureAdvice(const QList<ChannelFailure> &failures, const std::optional<QDateTime> &nextAttempt,
                      const QDateTime &now);

} // namespace velmora
