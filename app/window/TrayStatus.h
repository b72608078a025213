#pragma once

#include "app/UpdateRun.h"
#include "app/window/FailureAdvice.h"
#include "app/window/StatusVerdict.h"
#include "log/OverbookingAlerts.h"
#include "log/SyncHealth.h"

#include <QDate>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace velmora {

class DesktopNotifier;

// What the tray tells of the runs, of the channels' delays and of the day's overbooking alerts.
//
// Its look follows the worst state, ranked as the page "État"'s verdict ranks it (showVerdict):
// the error look for a failure or a critical delay, the warning look (amber) for an overbooking
// alert of the day or a delay past the warning limit, the resting look otherwise. A run of this
// process that fails gives the error look until a run succeeds. Its hint is the caption, then the
// lines of the worst state first: the last run's time and outcome, the channels late with their
// upload ("AvailPro : aucun envoi depuis 3 h"), the day's alerts ("Alerte de surréservation :
// ...").
//
// The desktop's notifications (DesktopNotifier: the session's notification service, else the
// tray's balloon) come once each: when a failure begins (not at every run while it lasts), for
// every alert (naming its booking, type and night), and when a channel's delay passes the
// critical limit (again only once the delay has ended).
//
// Runs that did nothing (another program's run held the data folder, a look that found no
// change) tell nothing. A stopped run is said in the hint as stopped and is no failure: the
// failure's look and banner go (the exchange the stop cuts short fails, but not for the
// channel's sake). Simulations are left out: they exchange nothing with the channels, so their
// outcome says nothing of whether the channels are in step.
class TrayStatus : public QObject {
    Q_OBJECT
public:
    // Notifies through a DesktopNotifier of its own on the session bus.
    explicit TrayStatus(QSystemTrayIcon *tray, QObject *parent = nullptr);
    // Notifies through `notifier` (tests).
    TrayStatus(QSystemTrayIcon *tray, DesktopNotifier *notifier, QObject *parent = nullptr);

    // The hint's first line: the window's short caption.
    void setCaption(const QString &shortCaption);
    // The icon between runs, by the worst state.
    QIcon restingIcon() const;
    void runFinished(const UpdateRunResult &result);
    // New overbooking alerts, read from the alerts table once an answer is stored: one
    // notification, naming the count when there are several ("8000 alertes de surréservation,
    // dont AvailPro : réservation …").
    void alertsAdded(const QList<OverbookingAlert> &alerts);
    // The page "État"'s verdict, each time it is made: the look, the delays of the hint and the
    // notification of a critical delay follow it.
    void showVerdict(const StatusVerdict &verdict);
    // At start, before any run of this process: a failure the history holds (the last run of a
    // ticked channel failed) keeps its look and banner until a success, and alerts of the day
    // keep the warning look until midnight, without a new notification.
    void startFrom(const SyncHealth &health);
    // Sets the hint and the icon again (the day's alert look ends at midnight).
    void refresh();

    bool failing() const { return m_failing; }
    // An overbooking alert came today.
    bool alerting() const;
    // The run's failures while failing, else none.
    QList<ChannelFailure> failures() const { return m_failing ? m_failures : QList<ChannelFailure>(); }
    QDateTime failedAt() const { return m_failedAt; }
    DesktopNotifier *notifier() const { return m_notifier; }

    static const QString NotificationTitle;
    static const QString AlertTitle;
    static const QString DelayTitle;

Q_SIGNALS:
    // A notification was handed to the desktop.
    void notified(const QString &title, const QString &message);
    // The failure shown until the next success: when it came and the run's failures; none once a
    // run succeeded or was stopped.
    void failureChanged(const QDateTime &at, const QList<velmora::ChannelFailure> &failures);

private:
    void notify(const QString &title, const QString &message);
    void applyHint();
    void applyIcon();

    QSystemTrayIcon *m_tray;
    DesktopNotifier *m_notifier;
    QIcon m_restingIcon;
    QIcon m_errorIcon;
    QIcon m_warningIcon;
    QString m_caption;
    QString m_lastRun; // the hint's run line, empty before the first run that tells
    bool m_failing = false;
    bool m_stopped = false; // the last run was stopped
    QDateTime m_failedAt;
    QList<ChannelFailure> m_failures;
    QDate m_alertDay;    // the day of the last alert
    QString m_alertLine; // the hint's alert line
    int m_alertsToday = 0;
    StatusVerdict m_verdict{{}, HealthState::Ok, Concern::None, {}};
    bool m_delayNotified = false; // the critical delay under way was notified
};

} // namespace velmora
