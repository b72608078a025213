// The window in the notification area: the tray icon, its animation during a run, the caption.
#include "app/window/TfrmMain.h"

#include "app/Engine.h"
#include "app/window/TrayStatus.h"

#include <QSystemTrayIcon>

namespace velmora {

void TfrmMain::createTrayIcon() {
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    m_tray = new QSystemTrayIcon(m_restingIcon, this);
    m_tray->setObjectName(QStringLiteral("rxTrayIcon"));
    m_tray->setContextMenu(popupMenu);
    // Trays that speak the StatusNotifierItem protocol send one activation per click and never a
    // double-click; the older trays send a click and then a double-click. Both open the window,
    // which is harmless when it is already open.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            guarded([this] { openHome(); });
    });
    if (m_trayAvailable)
        m_tray->show();
}

void TfrmMain::showAtStart(bool silent) {
    if (silent)
        return;
    if (m_trayAvailable)
        MinimizeToTray();
    else
        show();
}

void TfrmMain::RefreshCaption(const QString &shortCaption, const QString &databaseFullName) {
    m_trayHint = shortCaption;
    m_trayStatus->setCaption(shortCaption);
    setWindowTitle(Engine::windowCaption(shortCaption, databaseFullName));
}

void TfrmMain::MinimizeToTray() {
    if (m_trayAvailable)
        hide();
    else
        showMinimized();
}

void TfrmMain::setAnimation(bool on) {
    if (on == m_animation.isActive())
        return;
    if (on) {
        m_frame = 0;
        if (!m_frames.isEmpty())
            m_tray->setIcon(m_frames.first());
        m_animation.start();
    } else {
        m_animation.stop();
        m_tray->setIcon(m_trayStatus->restingIcon());
    }
}

} // namespace velmora
