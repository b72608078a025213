#pragma once

#include <QString>
#include <functional>

namespace velmora {

class TfrmMain;

// Pictures of the window for the documentation. One update run first, so that the page "État"
// shows what the channels were sent; then the window is shown on its page "Paramètres",
// then "Journal", then "État", and each is saved as "window-parametres.png",
// "window-journal.png" and "window-etat.png" in `folder`. Returns at once: the window lays itself out and
// paints in the event loop before each picture, and `done` then gets the error that stopped it (empty when
// all were written).
void saveWindowScreenshots(TfrmMain &window, const QString &folder,
                           std::function<void(const QString &failure)> done);

// The folder named by VELMORA_SCREENSHOT_DIR; empty in normal use.
QString screenshotFolder();

} // namespace velmora
