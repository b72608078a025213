#include "log/SyncHealth.h"

#include "common/ChannelTable.h"
#include "common/Error.h"
#include "log/RunHistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>

namespace velmora {

namespace {

const QString NeverRan = QStringLiteral("aucune mise à jour enregistrée dans ce dossier de données");

bool isReal(const RunRecord &record) {
    return record.origin != RunOrigin::Simulation;
}

QString shownTime(const std::optional<QDateTime> &value) {
    return value ? value->toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("jamais");
}

QJsonValue isoTime(const std::optional<QDateTime> &value) {
    if (!value)
        return QJsonValue::Null;
    return value->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// One value as compact JSON text: the object below is written key by key, in the order people
// read it, which QJsonObject (sorted by key) would not keep.
QString jsonText(const QJsonValue &value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString jsonMember(const char *key, const QJsonValue &value) {
    return jsonText(QString::fromLatin1(key)) + QStringLiteral(": ") + jsonText(value);
}

// Why a channel is not OK, as the first line says it.
QStringList reasons(const ChannelHealth &channel) {
    QStringList list;
    if (channel.state == HealthState::Critical)
        list << QStringLiteral("%1 : aucune mise à jour réussie depuis 24 h").arg(channel.name);
    if (channel.lastRunFailed)
        list << QStringLiteral("%1 : dernière mise à jour en échec").arg(channel.name);
    if (channel.overbookings24h > 0)
        list << QStringLiteral("%1 : %2 alerte(s) de surréservation en 24 h")
                    .arg(channel.name)
                    .arg(channel.overbookings24h);
    return list;
}

// `recent` holds at least the rows of the last 24 hours and of today.
ChannelHealth channelHealth(const RunHistoryReader &history, const QString &channel,
                            const QList<RunRecord> &recent, const QDateTime &now) {
    ChannelHealth health;
    health.channel = channel;
    health.name = channelNameOrId(channel);
    const auto endOf = [](const std::optional<RunRecord> &record) -> std::optional<QDateTime> {
        if (!record)
            return std::nullopt;
        return record->end;
    };
    health.lastUpload = endOf(
        history.lastOf(channel, [](const RunRecord &record) { return isReal(record) && record.uploaded; }));
    health.lastBookings = endOf(
        history.lastOf(channel, [](const RunRecord &record) { return isReal(record) && record.downloaded; }));
    health.lastSimulation =
        endOf(history.lastOf(channel, [](const RunRecord &record) { return !isReal(record); }));
    if (const std::optional<RunRecord> failure =
            history.lastOf(channel, [](const RunRecord &record) { return !record.succeeded(); })) {
        health.lastErrorAt = failure->end;
        health.lastErrorText = failure->errorText;
    }
    if (const std::optional<RunRecord> last = history.lastOf(channel, isReal))
        health.lastRunFailed = !last->succeeded();

    bool succeeded = false;
    const QDateTime dayAgo = now.addDays(-1);
    const QDateTime midnight = now.date().startOfDay();
    for (const RunRecord &record : recent) {
        if (record.channel != channel || !isReal(record))
            continue;
        if (record.runStart >= dayAgo) {
            succeeded = succeeded || record.succeeded();
            health.bookings24h += record.counts.total();
            health.overbookings24h += record.counts.overbookingAlerts;
        }
        // A day that the clocks lengthen began more than 24 hours ago by its evening.
        if (record.runStart >= midnight) {
            health.bookingsToday += record.counts.total();
            health.overbookingsToday += record.counts.overbookingAlerts;
        }
    }
    if (!succeeded)
        health.state = HealthState::Critical;
    else if (health.lastRunFailed || health.overbookings24h > 0)
        health.state = HealthState::Warning;
    return health;
}

} // namespace

QString healthStateName(HealthState state) {
    switch (state) {
    case HealthState::Ok:
        return QStringLiteral("OK");
    case HealthState::Warning:
        return QStringLiteral("WARNING");
    case HealthState::Critical:
        return QStringLiteral("CRITICAL");
    case HealthState::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

QString SyncHealth::toText() const {
    QString summary = problem;
    if (summary.isEmpty()) {
        QStringList list;
        for (const ChannelHealth &channel : channels)
            list << reasons(channel);
        summary = !list.isEmpty()        ? list.join(QStringLiteral("; "))
                  : channels.size() == 1 ? QStringLiteral("1 canal à jour")
                                         : QStringLiteral("%1 canaux à jour").arg(channels.size());
    }
    QString text = QStringLiteral("VELMORA %1 - %2\n").arg(healthStateName(state), summary);
    text += QStringLiteral("Vérifié le %1\n").arg(shownTime(checkedAt));
    for (const ChannelHealth &channel : channels) {
        text += QStringLiteral("%1 (%2) : %3\n")
                    .arg(channel.name, channel.channel, healthStateName(channel.state));
        text +=
            QStringLiteral("  Dernier envoi des disponibilités : %1\n").arg(shownTime(channel.lastUpload));
        text += QStringLiteral("  Dernière récupération des réservations : %1\n")
                    .arg(shownTime(channel.lastBookings));
        if (channel.lastErrorAt)
            text += QStringLiteral("  Dernière erreur : %1 : %2\n")
                        .arg(shownTime(channel.lastErrorAt), channel.lastErrorText);
        else
            text += QStringLiteral("  Dernière erreur : aucune\n");
        text += QStringLiteral("  Réservations sur 24 h : %1, alertes de surréservation : %2\n")
                    .arg(channel.bookings24h)
                    .arg(channel.overbookings24h);
        if (channel.lastSimulation)
            text += QStringLiteral("  Dernière simulation : %1\n").arg(shownTime(channel.lastSimulation));
    }
    return text;
}

QString SyncHealth::toJson() const {
    QStringList channelTexts;
    for (const ChannelHealth &channel : channels) {
        QJsonValue lastError = QJsonValue::Null;
        if (channel.lastErrorAt)
            lastError = QJsonObject{{QStringLiteral("at"), isoTime(channel.lastErrorAt)},
                                    {QStringLiteral("text"), channel.lastErrorText}};
        channelTexts << QStringLiteral("{") +
                            QStringList{jsonMember("channel", channel.channel),
                                        jsonMember("name", channel.name),
                                        jsonMember("lastUpload", isoTime(channel.lastUpload)),
                                        jsonMember("lastBookings", isoTime(channel.lastBookings)),
                                        jsonMember("lastError", lastError),
                                        jsonMember("bookings24h", channel.bookings24h),
                                        jsonMember("overbookings24h", channel.overbookings24h)}
                                .join(QStringLiteral(", ")) +
                            QStringLiteral("}");
    }
    return QStringLiteral("{") + jsonMember("state", healthStateName(state)) + QStringLiteral(", ") +
           jsonMember("checkedAt", isoTime(checkedAt)) + QStringLiteral(", \"channels\": [") +
           channelTexts.join(QStringLiteral(", ")) + QStringLiteral("]}\n");
}

SyncHealth evaluateSyncHealth(const RunHistoryReader &history, const QDateTime &now) {
    SyncHealth health;
    health.checkedAt = now;
    try {
        QList<RunRecord> ticked = history.lastRun(false);
        if (ticked.isEmpty())
            ticked = history.lastRun(true);
        if (ticked.isEmpty()) {
            health.state = HealthState::Critical;
            health.problem = NeverRan;
            return health;
        }
        const QList<RunRecord> recent = history.since(std::min(now.addDays(-1), now.date().startOfDay()));
        for (const RunRecord &record : ticked) {
            health.channels << channelHealth(history, record.channel, recent, now);
            health.state = std::max(health.state, health.channels.last().state);
        }
    } catch (const std::exception &e) {
        health.state = HealthState::Unknown;
        health.problem = QStringLiteral("historique des mises à jour illisible : ") + errorMessage(e);
        health.channels.clear();
    }
    return health;
}

} // namespace velmora
