/*
 * Turns a sync history into the status page's one-line verdict and into each channel row's text
 * and level. statusVerdict tries its cases in a fixed order: unreadable history, failed channels,
 * critical delays, overbooking alerts, no real run anywhere, other late channels, and finally all
 * up to date. The first case that holds decides the text, level and concern. Every return after
 * the first also carries the delays list from delaysOf. shownChannelState decides whether a
 * channel has had a real run, and the later checks use that so a simulation-only channel never
 * counts as failed or critical.
 */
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

// Keeps the state with the larger underlying value, so the ranking follows the declaration order
// of HealthState; on a tie `a` is returned.
HealthState worse(HealthState a, HealthState b) {
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

} // namespace

ShownChannelState shownChannelState(const ChannelHealth &channel) {
    // A successful upload, fetched bookings or a failed run makes a run real; a channel with only
    // `lastSimulation` set reads "Simulation seulement" at Unknown level.
    const bool realRun = channel.lastUpload || channel.lastBookings || channel.lastRunFailed;
    if (!realRun)
        return {channel.lastSimulation ? QStringLiteral("Simulation seulement")
                                       : QStringLiteral("Jamais mis à jour"),
                HealthState::Unknown, false};
    return {stateText(channel.state), channel.state, true};
}

namespace {

QString lateText(const ChannelHealth &channel, const QDateTime &now) {
    return QStringLiteral("%1 (dernier envoi %2)")
        .arg(channel.name,
             channel.lastUpload ? relativeTime(*channel.lastUpload, now) : QStringLiteral(": jamais"));
}

QString lateVerdict(const QStringList &late) {
    return (late.size() == 1 ? QStringLiteral("Canal en retard : ") : QStringLiteral("Canaux en retard : ")) +
           late.join(QStringLiteral(", "));
}

QStringList delaysOf(const SyncHealth &health, const QDateTime &now) {
    QStringList delays;
    for (const ChannelHealth &channel : health.channels) {
        // A Warning or Critical channel is listed only when its last upload is older than
        // `warningSeconds`, or when it has never uploaded. With a limit of 3600 s, an upload 2 h
        // ago adds "X : aucun envoi depuis …", while one 30 min ago adds nothing.
        if (!shownChannelState(channel).realRun || channel.state == HealthState::Ok)
            continue;
        if (!channel.lastUpload)
            delays << channel.name + QStringLiteral(" : aucun envoi encore");
        else if (channel.lastUpload->secsTo(now) > health.limits.warningSeconds)
            delays << QStringLiteral("%1 : aucun envoi depuis %2")
                          .arg(channel.name, elapsedTime(*channel.lastUpload, now));
    }
    return delays;
}

} // namespace

StatusVerdict statusVerdict(const std::optional<SyncHealth> &health, const AlertsOfTheDay &alerts,
                            const QDateTime &now) {
    if (!health)
        return {
            QStringLiteral("État inconnu : historique illisible"), HealthState::Unknown, Concern::None, {}};
    const QStringList delays = delaysOf(*health, now);
    QStringList failing;
    HealthState failingLevel = HealthState::Warning;
    for (const ChannelHealth &channel : health->channels)
        if (channel.lastRunFailed) {
            failing << channel.name;
            // A failed channel in state Unknown counts as a warning, so `failingLevel` starts at
            // Warning and never drops below it.
            failingLevel = worse(failingLevel, channel.state == HealthState::Unknown ? HealthState::Warning
                                                                                     : channel.state);
        }
    // A critical delay goes before an overbooking: a channel that has received nothing for hours
    // sells rooms the hotel no longer has.
    QStringList critical;
    for (const ChannelHealth &channel : health->channels)
        if (!channel.lastRunFailed && shownChannelState(channel).realRun &&
            channel.state == HealthState::Critical)
            critical << lateText(channel, now);
    // The text names only the failing channels, but any critical non-failed channel found above
    // raises the level to Critical.
    if (!failing.isEmpty())
        return {(failing.size() == 1 ? QStringLiteral("Canal en échec : ")
                                     : QStringLiteral("Canaux en échec : ")) +
                    failing.join(QStringLiteral(", ")),
                critical.isEmpty() ? failingLevel : HealthState::Critical, Concern::Failure, delays};
    if (!critical.isEmpty())
        return {lateVerdict(critical), HealthState::Critical, Concern::CriticalDelay, delays};
    // Without the alerts themselves, the history's counts of the day.
    AlertsOfTheDay counted = alerts;
    // A count of 0 means the caller has no alerts, so the history's per-channel counts are summed
    // instead. For example, channels with 2 and 1 give count 3 and "A, B". `last` is cleared so
    // that the text takes the "%1 alerte(s) aujourd'hui (%2)" form.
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
        QString text;
        if (counted.last.isEmpty())
            text = QStringLiteral("Surréservation : %1 alerte(s) aujourd'hui (%2)")
                       .arg(counted.count)
                       .arg(counted.channels);
        else if (counted.count == 1)
            text = QStringLiteral("Surréservation : ") + counted.last;
        else
            text = QStringLiteral("Surréservation : %1 alertes aujourd'hui, dont %2")
                       .arg(counted.count)
                       .arg(counted.last);
        return {text, HealthState::Warning, Concern::Overbooking, delays};
    }
    bool anyReal = false;
    for (const ChannelHealth &channel : health->channels)
        anyReal = anyReal || shownChannelState(channel).realRun;
    // This branch is also taken when `channels` is empty, because `anyReal` stays false.
    if (!anyReal)
        return {QStringLiteral("Aucune disponibilité envoyée pour l'instant"), HealthState::Unknown,
                Concern::None, delays};
    QStringList late;
    HealthState lateLevel = HealthState::Warning;
    for (const ChannelHealth &channel : health->channels) {
        const ShownChannelState shown = shownChannelState(channel);
        if (shown.realRun && channel.state == HealthState::Ok)
            continue;
        // A warning the day's alerts (or yesterday's, in the last 24 hours) explain is no delay.
        if (shown.realRun && channel.state == HealthState::Warning && channel.overbookings24h > 0)
            continue;
        // A channel without a real run is listed as late, with "dernier envoi : jamais" when it
        // has no upload. Only channels with a real run raise `lateLevel`, so the level stays at
        // least Warning.
        late << lateText(channel, now);
        if (shown.realRun)
            lateLevel = worse(lateLevel, channel.state);
    }
    if (!late.isEmpty())
        return {lateVerdict(late), lateLevel, Concern::WarningDelay, delays};
    // This is reached only when every channel with a real run is OK or has a warning explained by
    // its overbookings, and no channel lacks a real run.
    return {health->channels.size() == 1 ? QStringLiteral("Canal à jour") : QStringLiteral("Canaux à jour"),
            HealthState::Ok, Concern::None, delays};
}

} // namespace velmora
