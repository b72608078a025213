#include "app/window/WindowScreenshots.h"

#include "app/window/TfrmMain.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <utility>

namespace velmora {

namespace {

// Lets the window lay itself out and paint (and a window manager map it) before a picture.
constexpr int SettleMs = 300;

// Shows `pages` one after the other, a picture of each once it has settled.
void savePages(TfrmMain &window, QStringList pages, QStringList paths,
               std::function<void(const QString &failure)> done) {
    if (pages.isEmpty()) {
        done({});
        return;
    }
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("pgcMain"));
    auto *page = window.findChild<QWidget *>(pages.takeFirst());
    if (!tabs || !page) {
        done(QStringLiteral("Page de la fenêtre introuvable"));
        return;
    }
    tabs->setCurrentWidget(page);
    QTimer::singleShot(
        SettleMs, &window,
        [&window, pages = std::move(pages), paths = std::move(paths), done = std::move(done)]() mutable {
            const QString path = paths.takeFirst();
            if (!window.grab().save(path, "PNG")) {
                done(QStringLiteral("Impossible d'écrire l'image %1").arg(path));
                return;
            }
            savePages(window, std::move(pages), std::move(paths), std::move(done));
        });
}

// Runs `then` once the window's run has ended.
void afterRun(TfrmMain &window, std::function<void()> then) {
    if (!window.isRunInProgress()) {
        then();
        return;
    }
    QTimer::singleShot(SettleMs, &window,
                       [&window, then = std::move(then)]() mutable { afterRun(window, std::move(then)); });
}

// The tray as a desktop shows it, its icon and the hint it holds: a virtual display has no tray.
bool saveTrayPicture(TfrmMain &window, const QString &path) {
    auto *tray = window.findChild<QSystemTrayIcon *>(QStringLiteral("rxTrayIcon"));
    if (!tray)
        return false;
    QWidget picture;
    picture.setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(&picture);
    auto *icon = new QLabel(&picture);
    icon->setPixmap(tray->icon().pixmap(32));
    icon->setAlignment(Qt::AlignTop);
    auto *hint = new QLabel(tray->toolTip(), &picture);
    hint->setPalette(QToolTip::palette());
    hint->setAutoFillBackground(true);
    hint->setFrameShape(QFrame::Box);
    hint->setMargin(6);
    hint->setTextFormat(Qt::PlainText);
    layout->addWidget(icon);
    layout->addWidget(hint);
    picture.adjustSize();
    return picture.grab().save(path, "PNG");
}

} // namespace

const QString SimulationState = QStringLiteral("simulation");
const QString DelayState = QStringLiteral("retard");

QString screenshotFolder() {
    return qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
}

QString screenshotState() {
    return qEnvironmentVariable("VELMORA_SCREENSHOT_STATE");
}

void saveWindowScreenshots(TfrmMain &window, const QString &folder,
                           std::function<void(const QString &failure)> done) {
    const QString state = screenshotState();
    QDir().mkpath(folder);
    window.show();
    window.raise();
    const QDir dir(folder);
    if (state == DelayState) {
        // No run: the page and the tray as the history leaves them.
        savePages(window, {QStringLiteral("tabStatus")},
                  {dir.filePath(QStringLiteral("window-etat-retard.png"))},
                  [&window, dir, done = std::move(done)](const QString &failure) {
                      const QString tray = dir.filePath(QStringLiteral("window-tray-retard.png"));
                      done(!failure.isEmpty() || saveTrayPicture(window, tray)
                               ? failure
                               : QStringLiteral("Impossible d'écrire l'image %1").arg(tray));
                  });
        return;
    }
    // One run first: the page shows how it went (the grid, from the history, also shows an
    // earlier program's upload).
    window.ExecuteUpdate(false, state == SimulationState);
    afterRun(window, [&window, dir, state, done = std::move(done)]() mutable {
        if (!state.isEmpty()) {
            savePages(window, {QStringLiteral("tabStatus")},
                      {dir.filePath(QStringLiteral("window-etat-%1.png").arg(state))}, std::move(done));
            return;
        }
        savePages(window,
                  {QStringLiteral("tabParameter"), QStringLiteral("tabLog"), QStringLiteral("tabStatus")},
                  {dir.filePath(QStringLiteral("window-parametres.png")),
                   dir.filePath(QStringLiteral("window-journal.png")),
                   dir.filePath(QStringLiteral("window-etat.png"))},
                  std::move(done));
    });
}

} // namespace velmora
