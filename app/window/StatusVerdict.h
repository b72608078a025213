#pragma once

#include "log/SyncHealth.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace velmora {

// How a channel's row of the page "État" reads and is coloured: its state, except for a channel
// that has had no real run (a fresh installation, or simulations only), which is "Jamais mis à
// jour" or "Simulation seulement" in grey, never "Critique": a simulation sends nothing, so it
// can neither fail a channel nor put it right.
struct ShownChannelState {
    QString text;
    HealthState level = HealthState::Unknown;
    bool realRun = false; // false: the channel has had no real run
};
ShownChannelState shownChannelState(const ChannelHealth &channel);

// The day's overbooking alerts as the verdict names them.
struct AlertsOfTheDay {
    int count = 0;
    QString last;     // "réservation A-1004 (AvailPro), type DBL, nuit du 14/12/2026"; may be empty
    QString channels; // "AvailPro": the channels with an alert, when `last` is not known
};

// The page's one line at the top, and its colour.
struct StatusVerdict {
    QString text;
    HealthState level = HealthState::Unknown;
};

// The first that holds, in this order:
//  - no history: "État inconnu : historique illisible";
//  - the last real run of a channel failed: "Canal en échec : AvailPro" ("Canaux en échec :
//    Chamonix-Resa, AvailPro"), at the worst level of those channels, a warning at least;
//  - an overbooking alert today: "Surréservation : réservation A-1004 (AvailPro), type DBL, nuit
//    du 14/12/2026"; several: "Surréservation : 3 alertes aujourd'hui, dont réservation …";
//    without the alerts (`alerts` empty), the day's counts of the history: "Surréservation :
//    1 alerte(s) aujourd'hui (AvailPro)"; warning;
//  - no channel, or none has had a real run: "Aucune disponibilité envoyée pour l'instant";
//  - a channel is not OK (no success for too long, or no real run while another has one; a
//    warning that the last 24 hours' alerts explain is left out):
//    "Canal en retard : AvailPro (dernier envoi il y a 3 h)" or "(dernier envoi : jamais)", at
//    its level, a warning at least;
//  - "Canaux à jour" ("Canal à jour" for one channel), OK.
StatusVerdict statusVerdict(const std::optional<SyncHealth> &health, const AlertsOfTheDay &alerts,
                            const QDateTime &now);

} // namespace velmora
