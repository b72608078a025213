/*
 * Tests DesktopNotifier against a notification service hosted by the test on a D-Bus session bus.
 * RecordingNotifications answers Notify calls and keeps the application name, summary and body of
 * each one. SessionBus reuses the session bus the test runs in, or else starts a private
 * dbus-daemon. The fixture opens two named connections: one owns the service name and object path,
 * and the notifier sends from the other. The first test drives TrayStatus and checks that repeats
 * are suppressed and markup is escaped. The second checks the fallback to the tray balloon.
 */
#include "app/window/DesktopNotifier.h"
#include "app/window/TrayStatus.h"
#include "common/ChannelTable.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <memory>

using namespace velmora;

namespace {

// A notification service that records the calls it answers, as a desktop's would.
class RecordingNotifications : public QDBusVirtualObject {
public:
    // Taken from the Notify arguments at positions 0, 3 and 4: application name, summary and body.
    struct Call {
        QString application;
        QString summary;
        QString body;
    };
    QList<Call> calls;

    // Only a Notify call on the notifications interface with exactly eight arguments is recorded
    // and answered. Anything else returns false and gets no reply here. The reply's id is the
    // count of recorded calls, so ids start at 1.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() != DesktopNotifier::ServiceName ||
            message.member() != QLatin1String("Notify"))
            return false;
        const QVariantList arguments = message.arguments();
        if (arguments.size() != 8)
            return false;
        calls.append({arguments.at(0).toString(), arguments.at(3).toString(), arguments.at(4).toString()});
        connection.send(message.createReply(QVariant::fromValue(uint(calls.size()))));
        return true;
    }
    QString introspect(const QString &) const override { return {}; }
};

// The session bus of the test: the one it runs in (dbus-run-session), else a bus daemon of its own.
class SessionBus {
public:
    // An existing DBUS_SESSION_BUS_ADDRESS is used as is, and nothing is started. Otherwise the
    // daemon prints its address on stdout, and the loop waits until a whole line is readable. If
    // the daemon fails to start or prints nothing in time, the address stays empty and SetUp
    // fails.
    SessionBus() {
        m_address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (!m_address.isEmpty())
            return;
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~SessionBus() {
        // Only a daemon this object started is stopped. With an inherited bus, m_daemon never ran.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

class DesktopNotifierTest : public ::testing::Test {
protected:
    // The tests need a QApplication for QSystemTrayIcon, so they are skipped if another
    // application type already exists. Two connections with different names are two peers on the
    // bus, so the client's calls travel through the bus to the service.
    void SetUp() override {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            GTEST_SKIP() << "another test of this binary created a non-widget application first";
        ASSERT_FALSE(bus.address().isEmpty()) << "no session bus and no dbus-daemon to start one";
        service = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("notification-service")));
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("notification-client")));
        ASSERT_TRUE(service->isConnected() && client->isConnected());
    }
    // The name and path are released before the connections are dropped. disconnectFromBus then
    // removes the named connections, so the next test's connectToBus opens fresh ones instead of
    // reusing these.
    void TearDown() override {
        if (service) {
            service->unregisterService(DesktopNotifier::ServiceName);
            service->unregisterObject(DesktopNotifier::ObjectPath);
        }
        service.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-client"));
    }
    void startService() {
        // The object is registered before the name is claimed, so a call that reaches the name
        // always finds the recorder at the path.
        ASSERT_TRUE(service->registerVirtualObject(DesktopNotifier::ObjectPath, &recorder));
        ASSERT_TRUE(service->registerService(DesktopNotifier::ServiceName));
    }

    // Declared first, so the bus is built before the connections that use its address.
    SessionBus bus;
    RecordingNotifications recorder;
    std::unique_ptr<QDBusConnection> service;
    std::unique_ptr<QDBusConnection> client;
};

// The tray's notifications reach the session's notification service, each once: a failure when
// it begins, an alert, a delay past the critical limit; the text is escaped for the service's
// markup.
TEST_F(DesktopNotifierTest, FailureAlertAndCriticalDelayReachTheServiceOnceEach) {
    startService();
    QSystemTrayIcon icon;
    DesktopNotifier notifier(&icon, *client);
    // Each shown signal carries title, text and the Way it was delivered, as its third argument.
    QSignalSpy shown(&notifier, &DesktopNotifier::shown);
    TrayStatus tray(&icon, &notifier);

    UpdateRunResult failed;
    failed.start = QDateTime(QDate(2030, 3, 4), QTime(10, 0));
    failed.errorText = QStringLiteral("AVAILPRO : x; ");
    ChannelRunResult availPro{AvailProId, true, {}, {}};
    availPro.record.runStart = failed.start;
    availPro.record.errorText = QStringLiteral("x");
    availPro.record.failureKind = FailureKind::Unreachable;
    failed.channels = {availPro};
    tray.runFinished(failed);
    // The same failure reported twice counts as one failure still going on.
    tray.runFinished(failed); // still failing: no second notification

    // The booking reference contains <, > and &, which must reach the service as &lt;, &gt; and
    // &amp;.
    tray.alertsAdded({{QDateTime(QDate(2030, 3, 4), QTime(10, 5)), AvailProId, QStringLiteral("A<1>&"),
                       QStringLiteral("DBL"), QDate(2030, 3, 14), 0, 1}});

    const StatusVerdict late{QStringLiteral("Canal en retard : AvailPro (dernier envoi il y a 3 h)"),
                             HealthState::Critical,
                             Concern::CriticalDelay,
                             {QStringLiteral("AvailPro : aucun envoi depuis 3 h")}};
    tray.showVerdict(late);
    tray.showVerdict(late); // the same delay: no second notification

    // Replies come back asynchronously. The loop waits until three shown signals arrive, or until
    // a 5 s wait passes with none.
    while (shown.size() < 3 && shown.wait(5000)) {
    }
    // Three calls in order: the failure, the alert and the delay, each once.
    ASSERT_EQ(recorder.calls.size(), 3);
    for (const auto &call : recorder.calls)
        EXPECT_EQ(call.application, QStringLiteral("Velmora Tarvix"));
    EXPECT_EQ(recorder.calls.at(0).summary, QStringLiteral("Velmora Tarvix : échec de la mise à jour"));
    EXPECT_EQ(recorder.calls.at(0).body,
              QStringLiteral("Le serveur d'AvailPro ne répond pas. Vérifiez la connexion Internet de "
                             "l'hôtel."));
    EXPECT_EQ(recorder.calls.at(1).summary, QStringLiteral("Velmora Tarvix : surréservation"));
    EXPECT_EQ(recorder.calls.at(1).body,
              QStringLiteral("AvailPro : réservation A&lt;1&gt;&amp;, type DBL, nuit du 14/03/2030 : 0 "
                             "chambre(s) libre(s) pour 1 demandée(s)."));
    EXPECT_EQ(recorder.calls.at(2).summary, QStringLiteral("Velmora Tarvix : canal en retard"));
    EXPECT_EQ(recorder.calls.at(2).body,
              QStringLiteral("Canal en retard : AvailPro (dernier envoi il y a 3 h)."));
    for (const QList<QVariant> &signal : shown)
        EXPECT_EQ(signal.at(2).value<DesktopNotifier::Way>(), DesktopNotifier::Way::Desktop);

    // The delay ends, then comes back: notified again.
    tray.showVerdict({QStringLiteral("Canaux à jour"), HealthState::Ok, Concern::None, {}});
    // After an Ok verdict has ended the delay, the same late verdict counts as new again, giving a
    // fourth call.
    tray.showVerdict(late);
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(recorder.calls.size(), 4);
}

// No service on the bus, or no bus at all: the tray's balloon says it.
TEST_F(DesktopNotifierTest, BalloonWhenNoServiceAnswers) {
    QSystemTrayIcon icon;
    // startService is never called here, so the first pass has a bus with no notification service.
    // The second pass uses a connection named "no bus" that was never opened.
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "a bus without the service" : "no bus");
        DesktopNotifier notifier(&icon, connected ? *client : QDBusConnection(QStringLiteral("no bus")));
        QSignalSpy shown(&notifier, &DesktopNotifier::shown);
        notifier.notify(QStringLiteral("Titre"), QStringLiteral("Texte"));
        // The signal may already have come during notify. Otherwise the wait allows the notifier's
        // own timeout plus a margin.
        if (shown.isEmpty()) {
            ASSERT_TRUE(shown.wait(DesktopNotifier::NotifyTimeoutMs + 5000));
        }
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().at(0).toString(), QStringLiteral("Titre"));
        EXPECT_EQ(shown.first().at(1).toString(), QStringLiteral("Texte"));
        EXPECT_EQ(shown.first().at(2).value<DesktopNotifier::Way>(), DesktopNotifier::Way::Balloon);
    }
    EXPECT_TRUE(recorder.calls.isEmpty());
}

} // namespace
