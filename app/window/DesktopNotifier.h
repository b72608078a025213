#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace velmora {

// The desktop's notifications: a title and a text handed to the notification service of the
// session (`org.freedesktop.Notifications` on the session D-Bus), which shows them whether or not
// the desktop has a tray. When no service answers (no session bus, no service, an error or no
// answer within NotifyTimeoutMs), the tray icon's balloon shows them instead.
//
// The text is plain: what the service may read as markup (&, <, >) is escaped.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // How a notification was shown.
    enum class Way { Desktop, Balloon };
    Q_ENUM(Way)

    static constexpr int NotifyTimeoutMs = 3000;
    static const QString ServiceName; // "org.freedesktop.Notifications"
    static const QString ObjectPath;  // "/org/freedesktop/Notifications"

    // On the session bus; `fallback` shows the balloons (and may be null: then nothing does).
    explicit DesktopNotifier(QSystemTrayIcon *fallback, QObject *parent = nullptr);
    // On another bus (tests).
    DesktopNotifier(QSystemTrayIcon *fallback, const QDBusConnection &bus, QObject *parent = nullptr);

    // Hands the notification to the service, or to the balloon; never waits for the answer.
    void notify(const QString &title, const QString &text);

Q_SIGNALS:
    // The notification was shown, through the service or the balloon.
    void shown(const QString &title, const QString &text, velmora::DesktopNotifier::Way way);

private:
    void showBalloon(const QString &title, const QString &text);

    QSystemTrayIcon *m_fallback;
    QDBusConnection m_bus;
};

} // namespace velmora
