#pragma once

class QCoreApplication;

namespace velmora {

// Qt's own texts (the standard buttons Oui/Non and Annuler, the date picker's) in French, from
// the system's Qt translations (package qt6-translations-l10n). False when they are not
// installed: the program then goes on with Qt's English texts.
bool installQtTranslation(QCoreApplication &application);

} // namespace velmora
