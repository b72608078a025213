#pragma once

#include <QString>
#include <functional>

namespace velmora {

class TfrmMain;

// Pictures of the window for the documentation. One run first, so that the page "État" shows
// what the channels were sent and how the run went. Without `state`: an update run, then the
// window is shown on its page "Paramètres", then "Journal", then "État", and each is saved as
// "window-parametres.png", "window-journal.png" and "window-etat.png" in `folder`. With a state
// (screenshotState: "echec", "alerte", ...): the page "État" alone after the run, as
// "window-etat-<state>.png"; the run is a simulation for the state "simulation", an update
// otherwise (the data folder and the channels make the state). The state "retard" makes no run:
// the page "État" as "window-etat-retard.png" and the tray (its icon and hint) as
// "window-tray-retard.png". Returns at once: the window lays
// itself out and paints in the event loop before each picture, and `done` then gets the error
// that stopped it (empty when all were written).
void saveWindowScreenshots(TfrmMain &window, const QString &folder,
                           std::function<void(const QString &failure)> done);

// The state whose run makes a simulation.
extern const QString SimulationState;
// The state that makes no run: the window as the history leaves it.
extern const QString DelayState;

// The folder named by VELMORA_SCREENSHOT_DIR; empty in normal use.
QString screenshotFolder();
// The state named by VELMORA_SCREENSHOT_STATE; empty for the three pages.
QString screenshotState();

} // namespace velmora
