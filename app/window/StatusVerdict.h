#pragma once

#include "log/SyncHealth.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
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

// What matters most, in the order the verdict, the tray's look and its notifications rank it: a
// failure or a critical delay first, then an overbooking, then a warning delay.
enum class Concern { None, WarningDelay, Overbooking, CriticalDelay, Failure };

// The page's one line at the top, and its colour; the tray takes its look and hint from it.
struct StatusVerdict {
    QString text;
    HealthState level = HealthState::Unknown;
    Concern concern = Concern::None;
    // The channels late with their upload, one piece each: "AvailPro : aucun envoi depuis 3 h"
    // ("… : aucun envoi encore" for a channel never uploaded), whatever the verdict names first.
    QStringList delays;
};

// The first that holds, in this order:
//  - no history: "État inconnu : historique illisible";
//  - the last real run of a channel failed: "Canal en échec : AvailPro" ("Canaux en échec :
//    Chamonix-Resa, AvailPro"), at the worst level of those channels, a warning at least;
//  - a channel that has had a real run is critical for want of a recent success: "Canal en
//    retard : AvailPro (dernier envoi il y a 3 h)", critical;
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
// `delays` lists every channel that has had a real run, is not OK and whose last upload is older
// than the warning limit (or that never uploaded).
StatusVerdict statusVerdict(const std::optional<SyncHealth> &health, const AlertsOfTheDay &alerts,
                            const QDateTime &now);

} // namespace velmora
