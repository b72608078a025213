#pragma once

#include "app/UpdateRun.h"
#include "log/SyncHealth.h"

#include <QDate>
#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace velmora {

// What the tray tells of the runs and of the day's overbooking alerts.
//
// Its hint adds the time and outcome of the last run to the caption, and on a day with an
// overbooking alert a line "Alerte de surréservation : ..." naming the last one. Its icon takes the error
// look when a run fails and keeps it until a run succeeds; otherwise, on a day with an alert, the
// warning look (amber) until midnight. The desktop's notification comes once when a failure
// begins, not at every run while it lasts, and once for every alert, naming its booking, type and
// night.
//
// Runs that did nothing (another program's run held the data folder, a look that found no
// change) tell nothing. A stopped run is said in the hint as stopped and is no failure: the
// failure's look and banner go (the exchange the stop cuts short fails, but not for the
// channel's sake). Simulations are left out: they exchange nothing with the channels, so their
// outcome says nothing of whether the channels are in step.
class TrayStatus : public QObject {
    Q_OBJECT
public:
    explicit TrayStatus(QSystemTrayIcon *tray, QObject *parent = nullptr);

    // The hint's first line: the window's short caption.
    void setCaption(const QString &shortCaption);
    // The icon between runs: the resting one, the warning look on a day with an alert, or the
    // error look (which goes first).
    QIcon restingIcon() const;
    void runFinished(const UpdateRunResult &result);
    // A line of the operation log of the kind Alert ("AVAILPRO : surréservation : réservation
    // A-1004, type DBL, nuit du 14/12/2026 : 0 chambre(s) libre(s) pour 1 demandée(s).").
    // The hint and the look follow it; the notification waits for alertsRaised.
    void alertLogged(const QDateTime &when, const QString &text);
    // One downloaded answer raised `count` alerts, the first written as `firstLine`: one
    // notification, naming the count when there are several ("8000 alertes de surréservation,
    // dont AvailPro : réservation …"), however many lines the answer wrote.
    void alertsRaised(int count, const QString &firstLine);
    // At start, before any run of this process: a failure the history holds (the last run of a
    // ticked channel failed) keeps its look and banner until a success, and alerts of the day
    // keep the warning look until midnight, without a new notification.
    void startFrom(const SyncHealth &health);
    // Sets the hint and the icon again (the day's alert look ends at midnight).
    void refresh();

    bool failing() const { return m_failing; }
    // An overbooking alert came today.
    bool alerting() const;
    // The run's error text while failing ("CHAMONIX-RESA : a; AVAILPRO : b"), else empty.
    QString failureText() const { return m_failing ? m_failureText : QString(); }
    QDateTime failedAt() const { return m_failedAt; }

    static const QString NotificationTitle;
    static const QString AlertTitle;

Q_SIGNALS:
    // A notification was handed to the desktop.
    void notified(const QString &title, const QString &message);
    // The failure shown until the next success: when it came and the run's error text; empty
    // once a run succeeded or was stopped.
    void failureChanged(const QDateTime &at, const QString &errorText);

private:
    void applyHint();
    void applyIcon();

    QSystemTrayIcon *m_tray;
    QIcon m_restingIcon;
    QIcon m_errorIcon;
    QIcon m_warningIcon;
    QString m_caption;
    QString m_lastRun; // the hint's second line, empty before the first run that tells
    bool m_failing = false;
    QDateTime m_failedAt;
    QString m_failureText;
    QDate m_alertDay;    // the day of the last alert
    QString m_alertLine; // the hint's alert line
    int m_alertsToday = 0;
};

} // namespace velmora
