#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// A failed run told to the hotel's staff: what failed and what to try, in plain French. The run's
// own error text ("AVAILPRO : Connexion impossible à 127.0.0.1:18082 : le serveur ne répond pas.
// Détail technique : Failed to connect ...") stays the technician's, behind a "Détails" button.

// One piece of a run's error text: the channel's display name (empty for an error of the run
// itself) and its message.
struct FailurePiece {
    QString channel;
    QString message;
};

// The pieces of a run's error text "CHANNEL : message; CHANNEL : message; " (a message may hold
// "; " itself: a piece starts only at a channel identifier of the channel table). A text that
// names no channel is one piece of the run.
QList<FailurePiece> failurePieces(const QString &errorText);

// What failed and what to try, one sentence each, for the pieces of `errorText`, without the
// final full stop: "Le serveur d'AvailPro ne répond pas. Vérifiez la connexion Internet de
// l'hôtel". The kinds told apart are the program's own messages: a server that does not answer
// or cuts the exchange, a server name not found, a secure connection refused, an access refused
// (HTTP 401, 403), a server in trouble (HTTP 5xx), a channel account left incomplete; anything
// else is "La mise à jour d'AvailPro a échoué" with the advice to tell the maintainer if it
// goes on. Several channels: their sentences, then each piece of advice once.
QString failureSentences(const QString &errorText);

// The banner: failureSentences followed by " ; la prochaine tentative aura lieu à 10:45." (the
// date too when it is not `now`'s day), or, with no run planned, ". Relancez ensuite la mise à
// jour avec « Mettre à jour maintenant »."
QString failureAdvice(const QString &errorText, const std::optional<QDateTime> &nextAttempt,
                      const QDateTime &now);

} // namespace velmora
