#include "app/window/StatusVerdict.h"

#include "app/window/WindowTimes.h"

#include <QStringList>

namespace velmora {

namespace {

QString stateText(HealthState state) {
    switch (state) {
    case HealthState::Ok:
        return QStringLiteral("Correct");
    case HealthState::Warning:
        return QStringLiteral("Avertissement");
    case HealthState::Critical:
        return QStringLiteral("Critique");
    case HealthState::Unknown:
        break;
    }
    return QStringLiteral("Inconnu");
}

HealthState worse(HealthState a, HealthState b) {
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

} // namespace

ShownChannelState shownChannelState(const ChannelHealth &channel) {
    const bool realRun = channel.lastUpload || channel.lastBookings || channel.lastRunFailed;
    if (!realRun)
        return {channel.lastSimulation ? QStringLiteral("Simulation seulement")
                                       : QStringLiteral("Jamais mis à jour"),
                HealthState::Unknown, false};
    return {stateText(channel.state), channel.state, true};
}

StatusVerdict statusVerdict(const std::optional<SyncHealth> &health, const AlertsOfTheDay &alerts,
                            const QDateTime &now) {
    if (!health)
        return {QStringLiteral("État inconnu : historique illisible"), HealthState::Unknown};
    QStringList failing;
    HealthState failingLevel = HealthState::Warning;
    for (const ChannelHealth &channel : health->channels)
        if (channel.lastRunFailed) {
            failing << channel.name;
            failingLevel = worse(failingLevel, channel.state == HealthState::Unknown ? HealthState::Warning
                                                                                     : channel.state);
        }
    if (!failing.isEmpty())
        return {(failing.size() == 1 ? QStringLiteral("Canal en échec : ")
                                     : QStringLiteral("Canaux en échec : ")) +
                    failing.join(QStringLiteral(", ")),
                failingLevel};
    // Without the alerts themselves, the history's counts of the day.
    AlertsOfTheDay counted = alerts;
    if (counted.count == 0) {
        QStringList names;
        for (const ChannelHealth &channel : health->channels)
            if (channel.overbookingsToday > 0) {
                counted.count += channel.overbookingsToday;
                names << channel.name;
            }
        counted.last.clear();
        counted.channels = names.join(QStringLiteral(", "));
    }
    if (counted.count > 0) {
        if (counted.last.isEmpty())
            return {QStringLiteral("Surréservation : %1 alerte(s) aujourd'hui (%2)")
                        .arg(counted.count)
                        .arg(counted.channels),
                    HealthState::Warning};
        if (counted.count == 1)
            return {QStringLiteral("Surréservation : ") + counted.last, HealthState::Warning};
        return {QStringLiteral("Surréservation : %1 alertes aujourd'hui, dont %2")
                    .arg(counted.count)
                    .arg(counted.last),
                HealthState::Warning};
    }
    bool anyReal = false;
    for (const ChannelHealth &channel : health->channels)
        anyReal = anyReal || shownChannelState(channel).realRun;
    if (!anyReal)
        return {QStringLiteral("Aucune disponibilité envoyée pour l'instant"), HealthState::Unknown};
    QStringList late;
    HealthState lateLevel = HealthState::Warning;
    for (const ChannelHealth &channel : health->channels) {
        const ShownChannelState shown = shownChannelState(channel);
        if (shown.realRun && channel.state == HealthState::Ok)
            continue;
        // A warning the day's alerts (or yesterday's, in the last 24 hours) explain is no delay.
        if (shown.realRun && channel.state == HealthState::Warning && channel.overbookings24h > 0)
            continue;
        late << QStringLiteral("%1 (dernier envoi %2)")
                    .arg(channel.name, channel.lastUpload ? relativeTime(*channel.lastUpload, now)
                                                          : QStringLiteral(": jamais"));
        if (shown.realRun)
            lateLevel = worse(lateLevel, channel.state);
    }
    if (!late.isEmpty())
        return {(late.size() == 1 ? QStringLiteral("Canal en retard : ")
                                  : QStringLiteral("Canaux en retard : ")) +
                    late.join(QStringLiteral(", ")),
                lateLevel};
    return {health->channels.size() == 1 ? QStringLiteral("Canal à jour") : QStringLiteral("Canaux à jour"),
            HealthState::Ok};
}

} // namespace velmora
