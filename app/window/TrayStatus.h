#pragma once

#include "app/UpdateRun.h"
#include "log/SyncHealth.h"

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace velmora {

// What the tray tells of the runs. Its hint adds the time and outcome of the last run to the
// caption; its icon takes the error look when a run fails and keeps it until a run succeeds; the
// desktop's notification comes once when a failure begins, not at every run while it lasts.
//
// Runs that did nothing (another program's run held the data folder, a look that found no
// change) tell nothing. A stopped run is said in the hint and leaves the failure as it was: the
// exchange the stop cuts short fails, but not for the channel's sake. Simulations are left out:
// they exchange nothing with the channels, so their outcome says nothing of whether the channels
// are in step.
class TrayStatus : public QObject {
    Q_OBJECT
public:
    explicit TrayStatus(QSystemTrayIcon *tray, QObject *parent = nullptr);

    // The hint's first line: the window's short caption.
    void setCaption(const QString &shortCaption);
    // The icon between runs: the resting one, or the error look.
    QIcon restingIcon() const;
    void runFinished(const UpdateRunResult &result);
    // At start, before any run of this process: a failure the history holds (the last run of a
    // ticked channel failed) keeps its look and banner until a success, without a new
    // notification.
    void startFrom(const SyncHealth &health);

    bool failing() const { return m_failing; }
    // What the window shows until the next success (empty when the last run went well).
    QString failureBanner() const;

    static const QString NotificationTitle;

Q_SIGNALS:
    // A notification was handed to the desktop.
    void notified(const QString &title, const QString &message);
    // The failure shown until the next success; empty once a run succeeded.
    void failureChanged(const QString &banner);

private:
    void applyHint();

    QSystemTrayIcon *m_tray;
    QIcon m_restingIcon;
    QIcon m_errorIcon;
    QString m_caption;
    QString m_lastRun; // the hint's second line, empty before the first run that tells
    bool m_failing = false;
    QDateTime m_failedAt;
    QString m_failureText;
};

} // namespace velmora
