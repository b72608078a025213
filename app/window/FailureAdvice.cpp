/*
 * Turns failures into plain French for the staff. Failures are gathered from a run result or from
 * the sync history as ChannelFailure entries. Each entry's kind picks a sentence about what failed
 * and a piece of advice. The sentences and advices are merged without repeats, then followed by
 * the next planned attempt or a prompt to restart by hand.
 */
#include "app/window/FailureAdvice.h"

#include "app/window/WindowTimes.h"
#include "common/ChannelTable.h"

#include <QStringList>

namespace velmora {

namespace {

const QString CheckInternet = QStringLiteral("Vérifiez la connexion Internet de l'hôtel");

// "d'AvailPro", "de Chamonix-Resa".
QString ofChannel(const QString &name) {
    // Only the first character is checked, in either case. Any other start, a digit included,
    // takes "de ".
    static const QString vowels = QStringLiteral("AEIOUYHaeiouyhÉéÈè");
    if (!name.isEmpty() && vowels.contains(name.front()))
        return QStringLiteral("d'") + name;
    return QStringLiteral("de ") + name;
}

struct Sentence {
    QString what;
    QString advice;
};

Sentence sentenceOf(const ChannelFailure &failure) {
    const QString &name = failure.channel;
    // An empty channel name marks a failure of the run itself, so every kind also has a wording
    // without a channel.
    const bool channel = !name.isEmpty();
    const QString server =
        channel ? QStringLiteral("Le serveur ") + ofChannel(name) : QStringLiteral("Le serveur");
    switch (failure.kind) {
    case FailureKind::Unreachable:
        return {server + QStringLiteral(" ne répond pas."), CheckInternet};
    case FailureKind::Timeout:
        return {server + QStringLiteral(" répond trop lentement."), CheckInternet};
    case FailureKind::Tls:
        return {channel ? QStringLiteral("La connexion sécurisée avec %1 a échoué.").arg(name)
                        : QStringLiteral("La connexion sécurisée a échoué."),
                QStringLiteral("Vérifiez la date et l'heure de l'ordinateur")};
    case FailureKind::Refused:
        return {channel ? QStringLiteral("%1 refuse la demande de l'hôtel.").arg(name)
                        : QStringLiteral("La demande de l'hôtel est refusée."),
                QStringLiteral("Faites vérifier le compte de l'hôtel par votre prestataire")};
    case FailureKind::ServerError:
        return {server + QStringLiteral(" est en difficulté."),
                QStringLiteral("Il se rétablit en général seul ; si cela dure, prévenez votre prestataire")};
    case FailureKind::Database:
        return {QStringLiteral("La base de données de l'hôtel ne répond pas."),
                QStringLiteral("Vérifiez que le logiciel de l'hôtel fonctionne ; si cela dure, prévenez "
                               "votre prestataire")};
    case FailureKind::Settings:
        return {channel ? QStringLiteral("Le compte de l'hôtel sur %1 est incomplet.").arg(name)
                        : QStringLiteral("Le compte de l'hôtel est incomplet."),
                QStringLiteral("Prévenez votre prestataire")};
    case FailureKind::Other:
        break;
    }
    // Reached by Other and by any kind value outside the cases above.
    return {channel ? QStringLiteral("La mise à jour %1 a échoué.").arg(ofChannel(name))
                    : QStringLiteral("La mise à jour a échoué."),
            QStringLiteral("Si cela se répète, prévenez votre prestataire")};
}

} // namespace

QList<ChannelFailure> runFailures(const UpdateRunResult &result) {
    QList<ChannelFailure> failures;
    // The channel table is the outer loop, so failures follow the table's order whatever order the
    // results came in. A row without a valid runStart never ran and is skipped.
    for (const ChannelDefinition &channel : channelTable())
        for (const ChannelRunResult &outcome : result.channels)
            if (outcome.channel == channel.id && outcome.record.runStart.isValid() && outcome.record.failed())
                failures.append({channel.displayName, outcome.record.failureKind, outcome.record.errorText});
    // ownFailure takes precedence over lookFailure, so at most one of them becomes the run's own
    // entry, tagged with the result's failureKind.
    const QString own = !result.ownFailure.isEmpty() ? result.ownFailure : result.lookFailure;
    if (!own.isEmpty())
        failures.append({QString(), result.failureKind, own});
    // The error text is used only when nothing more specific was found. A trailing semicolon is
    // trimmed so the sentence does not end on it.
    if (failures.isEmpty() && !result.errorText.isEmpty()) {
        QString text = result.errorText.trimmed();
        if (text.endsWith(QLatin1Char(';')))
            text.chop(1);
        failures.append({QString(), result.failureKind, text});
    }
    return failures;
}

QList<ChannelFailure> healthFailures(const SyncHealth &health) {
    QList<ChannelFailure> failures;
    for (const ChannelHealth &channel : health.channels)
        if (channel.lastRunFailed)
            failures.append({channel.name, channel.lastFailureKind, channel.lastErrorText});
    return failures;
}

QString failureSentences(const QList<ChannelFailure> &failures) {
    QStringList whats;
    QStringList advices;
    for (const ChannelFailure &failure : failures) {
        const Sentence sentence = sentenceOf(failure);
        // Repeats are dropped by exact text. For example, two unreachable channels give two
        // sentences, since their names differ, but the shared Internet advice only once.
        if (!whats.contains(sentence.what))
            whats << sentence.what;
        if (!advices.contains(sentence.advice))
            advices << sentence.advice;
    }
    // With AvailPro unreachable and Chamonix-Resa too slow, the result is both server sentences
    // joined by spaces, then the one advice. Several advices are joined with ". ".
    return (whats + QStringList{advices.join(QStringLiteral(". "))}).join(QLatin1Char(' '));
}

QString failureAdvice(const QList<ChannelFailure> &failures, const std::optional<QDateTime> &nextAttempt,
                      const QDateTime &now) {
    const QString sentences = failureSentences(failures);
    // A nextAttempt that is present but invalid counts as no planned run.
    if (nextAttempt && nextAttempt->isValid())
        return sentences + QStringLiteral(" ; la prochaine tentative aura lieu %1.")
                               .arg(plannedMoment(*nextAttempt, now));
    return sentences + QStringLiteral(". Relancez ensuite la mise à jour avec « Mettre à jour maintenant ».");
}

} // namespace velmora
