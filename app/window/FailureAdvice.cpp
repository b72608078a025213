#include "app/window/FailureAdvice.h"

#include "app/window/WindowTimes.h"
#include "common/ChannelTable.h"

#include <QStringList>
#include <algorithm>

namespace velmora {

namespace {

const QString CheckInternet = QStringLiteral("Vérifiez la connexion Internet de l'hôtel");

// "d'AvailPro", "de Chamonix-Resa".
QString ofChannel(const QString &name) {
    static const QString vowels = QStringLiteral("AEIOUYHaeiouyhÉéÈè");
    if (!name.isEmpty() && vowels.contains(name.front()))
        return QStringLiteral("d'") + name;
    return QStringLiteral("de ") + name;
}

struct Sentence {
    QString what;
    QString advice;
};

Sentence sentenceOf(const FailurePiece &piece) {
    const QString &m = piece.message;
    const bool channel = !piece.channel.isEmpty();
    const QString server =
        channel ? QStringLiteral("Le serveur ") + ofChannel(piece.channel) : QStringLiteral("Le serveur");
    const auto startsWith = [&m](const char *text) { return m.startsWith(QString::fromUtf8(text)); };
    if (startsWith("Connexion impossible à") || startsWith("Délai dépassé") ||
        startsWith("Échange interrompu avec") || startsWith("Échange impossible avec"))
        return {server + QStringLiteral(" ne répond pas."), CheckInternet};
    if (startsWith("Serveur introuvable"))
        return {server + QStringLiteral(" est introuvable."), CheckInternet};
    if (startsWith("Connexion sécurisée"))
        return {channel ? QStringLiteral("La connexion sécurisée avec %1 a échoué.").arg(piece.channel)
                        : QStringLiteral("La connexion sécurisée a échoué."),
                QStringLiteral("Vérifiez la date et l'heure de l'ordinateur")};
    if (startsWith("HTTP 401") || startsWith("HTTP 403"))
        return {channel ? QStringLiteral("%1 refuse l'accès de l'hôtel.").arg(piece.channel)
                        : QStringLiteral("L'accès de l'hôtel est refusé."),
                QStringLiteral("Faites vérifier le compte de l'hôtel par votre prestataire")};
    if (startsWith("HTTP 5"))
        return {server + QStringLiteral(" est en difficulté."),
                QStringLiteral("Il se rétablit en général seul ; si cela dure, prévenez votre prestataire")};
    if (m.contains(QStringLiteral("non défini")))
        return {channel ? QStringLiteral("Le compte de l'hôtel sur %1 est incomplet.").arg(piece.channel)
                        : QStringLiteral("Le compte de l'hôtel est incomplet."),
                QStringLiteral("Prévenez votre prestataire")};
    return {channel ? QStringLiteral("La mise à jour %1 a échoué.").arg(ofChannel(piece.channel))
                    : QStringLiteral("La mise à jour a échoué."),
            QStringLiteral("Si cela se répète, prévenez votre prestataire")};
}

} // namespace

QList<FailurePiece> failurePieces(const QString &errorText) {
    QString text = errorText.trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    // Where each piece starts: at the text's start or after "; ", a channel identifier and " : ".
    QList<QPair<qsizetype, const ChannelDefinition *>> starts;
    for (const ChannelDefinition &channel : channelTable()) {
        const QString prefix = channel.id + QStringLiteral(" : ");
        if (text.startsWith(prefix))
            starts.append({0, &channel});
        for (qsizetype at = text.indexOf(QStringLiteral("; ") + prefix); at >= 0;
             at = text.indexOf(QStringLiteral("; ") + prefix, at + 1))
            starts.append({at + 2, &channel});
    }
    std::sort(starts.begin(), starts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<FailurePiece> pieces;
    if (starts.isEmpty() || starts.first().first > 0) {
        const qsizetype end = starts.isEmpty() ? text.size() : starts.first().first - 2;
        pieces.append({QString(), text.left(end).trimmed()});
    }
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype from = starts.at(i).first + starts.at(i).second->id.size() + 3;
        const qsizetype to = i + 1 < starts.size() ? starts.at(i + 1).first - 2 : text.size();
        pieces.append({starts.at(i).second->displayName, text.mid(from, to - from).trimmed()});
    }
    return pieces;
}

QString failureSentences(const QString &errorText) {
    QStringList whats;
    QStringList advices;
    for (const FailurePiece &piece : failurePieces(errorText)) {
        const Sentence sentence = sentenceOf(piece);
        if (!whats.contains(sentence.what))
            whats << sentence.what;
        if (!advices.contains(sentence.advice))
            advices << sentence.advice;
    }
    return (whats + QStringList{advices.join(QStringLiteral(". "))}).join(QLatin1Char(' '));
}

QString failureAdvice(const QString &errorText, const std::optional<QDateTime> &nextAttempt,
                      const QDateTime &now) {
    const QString sentences = failureSentences(errorText);
    if (nextAttempt && nextAttempt->isValid())
        return sentences + QStringLiteral(" ; la prochaine tentative aura lieu %1.")
                               .arg(plannedMoment(*nextAttempt, now));
    return sentences + QStringLiteral(". Relancez ensuite la mise à jour avec « Mettre à jour maintenant ».");
}

} // namespace velmora
