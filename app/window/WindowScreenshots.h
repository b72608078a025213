#pragma once

#include <QString>

namespace velmora {

class TfrmMain;

// Pictures of the window for the documentation: the window is shown on its page "Paramètres",
// then "Journal", and each is saved as "window-parametres.png" and "window-journal.png" in
// `folder`. Raises when a picture cannot be written.
void saveWindowScreenshots(TfrmMain &window, const QString &folder);

// The folder named by VELMORA_SCREENSHOT_DIR; empty in normal use.
QString screenshotFolder();

} // namespace velmora
