/*
 * Sends a notification to the session's notification service over D-Bus without blocking on the
 * reply. It falls back to the tray balloon when the bus is not connected or the asynchronous call
 * comes back with an error, which includes the NotifyTimeoutMs timeout. Either path ends by
 * emitting shown with the way that was used.
 */
#include "app/window/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace velmora {

const QString DesktopNotifier::ServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString DesktopNotifier::ObjectPath = QStringLiteral("/org/freedesktop/Notifications");

DesktopNotifier::DesktopNotifier(QSystemTrayIcon *fallback, QObject *parent)
    : DesktopNotifier(fallback, QDBusConnection::sessionBus(), parent) {}

DesktopNotifier::DesktopNotifier(QSystemTrayIcon *fallback, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_fallback(fallback)
    , m_bus(bus) {
    setObjectName(QStringLiteral("desktopNotifier"));
}

void DesktopNotifier::notify(const QString &title, const QString &text) {
    if (!m_bus.isConnected()) {
        showBalloon(title, text);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(ServiceName, ObjectPath, ServiceName, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (the
    // service's default).
    call << QStringLiteral("Velmora Tarvix") << 0U << QStringLiteral("velmora-tarvix") << title
         << text.toHtmlEscaped() << QStringList() << QVariantMap() << -1;
    // The watcher's parent is this notifier, so it lives no longer than the notifier. The lambda
    // frees it with deleteLater once the reply arrives, and the captured title and text let the
    // balloon repeat the same notification.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, NotifyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, text](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError())
                    showBalloon(title, text);
                else
                    emit shown(title, text, Way::Desktop);
            });
}

void DesktopNotifier::showBalloon(const QString &title, const QString &text) {
    if (m_fallback)
        m_fallback->showMessage(title, text, QSystemTrayIcon::Information);
    // shown is emitted even when m_fallback is null and nothing was displayed.
    emit shown(title, text, Way::Balloon);
}

} // namespace velmora
