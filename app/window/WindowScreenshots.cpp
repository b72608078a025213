#include "app/window/WindowScreenshots.h"

#include "app/window/TfrmMain.h"
#include "common/Error.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTabWidget>

namespace velmora {

namespace {

// Lets the window lay itself out and paint (and a window manager map it) before a picture.
void settle() {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void savePage(TfrmMain &window, QWidget *page, const QString &path) {
    window.ui.pgcMain->setCurrentWidget(page);
    settle();
    if (!window.grab().save(path, "PNG"))
        throw Error(QStringLiteral("Impossible d'écrire l'image %1").arg(path));
}

} // namespace

QString screenshotFolder() {
    return qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
}

void saveWindowScreenshots(TfrmMain &window, const QString &folder) {
    QDir().mkpath(folder);
    window.show();
    window.raise();
    savePage(window, window.ui.tabParameter, QDir(folder).filePath(QStringLiteral("window-parametres.png")));
    savePage(window, window.ui.tabLog, QDir(folder).filePath(QStringLiteral("window-journal.png")));
}

} // namespace velmora
