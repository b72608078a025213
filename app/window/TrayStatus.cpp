/*
 * Keeps the tray's icon and hint in step with this process's runs, the day's overbooking alerts
 * and the page verdict. Every entry point first updates the member state, then calls applyHint and
 * applyIcon, which rebuild the whole hint and icon from that state, so nothing shown depends on
 * earlier hints. Notifications all pass through notify, which hands them to the DesktopNotifier
 * and then emits notified. failureChanged is emitted while a failure lasts and once more when it
 * ends.
 */
#include "app/window/TrayStatus.h"

#include "app/window/DesktopNotifier.h"
#include "app/window/TrayIconFrames.h"
#include "common/ChannelTable.h"
#include "common/Clock.h"
#include "common/PeerText.h"

#include <QStringList>
#include <QSystemTrayIcon>

namespace velmora {

namespace {

// Day first, with seconds; used for a run's start and for the error time taken from the history.
QString timeText(const QDateTime &when) {
    return when.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss"));
}

// "AvailPro, réservation A-1004, type DBL, nuit du 14/12/2026".
QString alertSummary(const OverbookingAlert &alert) {
    return QStringLiteral("%1, réservation %2, type %3, nuit du %4")
        .arg(channelNameOrId(alert.channel), peerText(alert.reference), peerText(alert.type),
             alert.night.toString(QStringLiteral("dd/MM/yyyy")));
}

// "AvailPro : réservation A-1004, type DBL, nuit du 14/12/2026 : 0 chambre(s) libre(s) pour 1
// demandée(s)."
QString alertMessage(const OverbookingAlert &alert) {
    return QStringLiteral(
               "%1 : réservation %2, type %3, nuit du %4 : %5 chambre(s) libre(s) pour %6 demandée(s).")
        .arg(channelNameOrId(alert.channel), peerText(alert.reference), peerText(alert.type),
             alert.night.toString(QStringLiteral("dd/MM/yyyy")))
        .arg(alert.freeRooms)
        .arg(alert.askedRooms);
}

// Keeps first-seen order and drops empty and repeated channels, so each channel is named once; an
// empty result gives the run line without parentheses.
QStringList channelsOf(const QList<ChannelFailure> &failures) {
    QStringList names;
    for (const ChannelFailure &failure : failures)
        if (!failure.channel.isEmpty() && !names.contains(failure.channel))
            names << failure.channel;
    return names;
}

} // namespace

const QString TrayStatus::NotificationTitle = QStringLiteral("Velmora Tarvix : échec de la mise à jour");
const QString TrayStatus::AlertTitle = QStringLiteral("Velmora Tarvix : surréservation");
const QString TrayStatus::DelayTitle = QStringLiteral("Velmora Tarvix : canal en retard");

TrayStatus::TrayStatus(QSystemTrayIcon *tray, QObject *parent)
    : TrayStatus(tray, nullptr, parent) {}

// Without a notifier, one is made on the tray with this object as parent, so it goes with the
// TrayStatus. The three icons are drawn once here and only handed out afterwards.
TrayStatus::TrayStatus(QSystemTrayIcon *tray, DesktopNotifier *notifier, QObject *parent)
    : QObject(parent)
    , m_tray(tray)
    , m_notifier(notifier ? notifier : new DesktopNotifier(tray, this))
    , m_restingIcon(TrayIconFrames::restingIcon())
    , m_errorIcon(TrayIconFrames::errorIcon())
    , m_warningIcon(TrayIconFrames::warningIcon()) {
    setObjectName(QStringLiteral("trayStatus"));
}

void TrayStatus::setCaption(const QString &shortCaption) {
    m_caption = shortCaption;
    applyHint();
}

// An invalid m_alertDay (no alert yet) never alerts; once the date moves past the alert's day this
// turns false, and the next applyIcon drops the amber look.
bool TrayStatus::alerting() const {
    return m_alertDay.isValid() && m_alertDay == currentDate();
}

// Error beats warning, warning beats resting: failing while alerting gives the error icon.
QIcon TrayStatus::restingIcon() const {
    // A stop clears the failure look until the next run tells again (the history still holds the
    // failure the stop cut short).
    const bool verdictFails = m_verdict.concern == Concern::Failure && !m_stopped;
    if (m_failing || verdictFails || m_verdict.concern == Concern::CriticalDelay)
        return m_errorIcon;
    if (alerting() || m_verdict.concern == Concern::Overbooking || m_verdict.concern == Concern::WarningDelay)
        return m_warningIcon;
    return m_restingIcon;
}

void TrayStatus::notify(const QString &title, const QString &message) {
    m_notifier->notify(title, message);
    emit notified(title, message);
}

// Runs that tell nothing return before any state or display changes, so an earlier failure stays
// as it was.
void TrayStatus::runFinished(const UpdateRunResult &result) {
    if (result.outcome == RunOutcome::Skipped || result.outcome == RunOutcome::Deferred ||
        result.outcome == RunOutcome::Idle || result.simulation)
        return;
    const QString when = timeText(result.start);
    // Compared after the update: notify only on the step into failure, failureChanged on every
    // failing run and on the one that ends it.
    const bool wasFailing = m_failing;
    if (result.outcome == RunOutcome::Stopped) {
        // Asked for by the user or the service: the exchange it cut short is not the channel's
        // failure, and an earlier failure is for the next run to tell again.
        m_lastRun = QStringLiteral("Dernière mise à jour le %1 : interrompue").arg(when);
        m_stopped = true;
        m_failing = false;
        m_failures.clear();
    } else if (!result.errorText.isEmpty()) {
        // m_failedAt moves to the start of each failing run, so it holds the latest failure's
        // time, not the first.
        m_failures = runFailures(result);
        const QStringList channels = channelsOf(m_failures);
        m_lastRun = channels.isEmpty() ? QStringLiteral("Dernière mise à jour le %1 : en échec").arg(when)
                                       : QStringLiteral("Dernière mise à jour le %1 : en échec (%2)")
                                             .arg(when, channels.join(QStringLiteral(", ")));
        m_stopped = false;
        m_failing = true;
        m_failedAt = result.start;
    } else {
        m_lastRun = QStringLiteral("Dernière mise à jour le %1 : réussie").arg(when);
        m_stopped = false;
        m_failing = false;
        m_failures.clear();
    }
    applyHint();
    applyIcon();
    // Runs failed, failed, succeeded: the first notifies and emits, the second emits only, the
    // third emits with no failures (failures() is empty when not failing) and the last failure
    // time.
    if (m_failing && !wasFailing)
        notify(NotificationTitle, failureSentences(m_failures) + QLatin1Char('.'));
    if (m_failing || wasFailing)
        emit failureChanged(m_failedAt, failures());
}

// Counts per day, in the batch's order: two alerts earlier today plus one new gives 3, and the
// line names the newest; an alert of another day restarts at 1. An empty batch still redraws but
// notifies nothing.
void TrayStatus::alertsAdded(const QList<OverbookingAlert> &alerts) {
    for (const OverbookingAlert &alert : alerts) {
        const QDate day = alert.at.isValid() ? alert.at.date() : currentDate();
        // Must come before m_alertDay is overwritten, since it compares against the previous
        // alert's day.
        m_alertsToday = m_alertDay == day ? m_alertsToday + 1 : 1;
        m_alertDay = day;
        m_alertLine = m_alertsToday == 1
                          ? QStringLiteral("Alerte de surréservation : ") + alertSummary(alert)
                          : QStringLiteral("%1 alertes de surréservation aujourd'hui, la dernière : %2")
                                .arg(m_alertsToday)
                                .arg(alertSummary(alert));
    }
    applyHint();
    applyIcon();
    // One notification per batch, naming the count: an answer of 8,000 alerts is one, not 8,000.
    if (alerts.size() == 1)
        notify(AlertTitle, alertMessage(alerts.first()));
    else if (alerts.size() > 1)
        notify(AlertTitle, QStringLiteral("%1 alertes de surréservation, dont %2")
                               .arg(alerts.size())
                               .arg(alertMessage(alerts.first())));
}

// The flag gives one notification per critical delay: CriticalDelay, Failure, CriticalDelay
// notifies once; CriticalDelay, None, CriticalDelay notifies twice.
void TrayStatus::showVerdict(const StatusVerdict &verdict) {
    m_verdict = verdict;
    applyHint();
    applyIcon();
    if (verdict.concern == Concern::CriticalDelay && !m_delayNotified) {
        m_delayNotified = true;
        notify(DelayTitle, verdict.text + QLatin1Char('.'));
    } else if (verdict.concern != Concern::CriticalDelay && verdict.concern != Concern::Failure) {
        // The delay is over (a failure may hide it: it is still on).
        m_delayNotified = false;
    }
}

// Sums the alerts of all channels and keeps the latest error time among channels whose last run
// failed; nothing here notifies.
void TrayStatus::startFrom(const SyncHealth &health) {
    if (!m_lastRun.isEmpty())
        return; // a run of this process tells more
    QStringList alerted;
    int alerts = 0;
    QDateTime last;
    for (const ChannelHealth &channel : health.channels) {
        if (channel.overbookingsToday > 0) {
            alerts += channel.overbookingsToday;
            alerted << channel.name;
        }
        if (channel.lastRunFailed && channel.lastErrorAt && (!last.isValid() || *channel.lastErrorAt > last))
            last = *channel.lastErrorAt;
    }
    // An alert already counted today by alertsAdded is not overwritten by the history's total.
    if (alerts > 0 && !alerting()) {
        m_alertDay = currentDate();
        m_alertsToday = alerts;
        m_alertLine = QStringLiteral("Alerte(s) de surréservation aujourd'hui : %1 (%2)")
                          .arg(alerts)
                          .arg(alerted.join(QStringLiteral(", ")));
    }
    // With no failure in the history m_failing is left as it is.
    const QList<ChannelFailure> failing = healthFailures(health);
    if (!failing.isEmpty()) {
        m_failing = true;
        m_failedAt = last;
        m_failures = failing;
        m_lastRun = QStringLiteral("Dernière mise à jour le %1 : en échec (%2)")
                        .arg(timeText(last), channelsOf(failing).join(QStringLiteral(", ")));
    }
    applyHint();
    applyIcon();
    if (m_failing)
        emit failureChanged(m_failedAt, m_failures);
}

// Recomputes from state, so alerting() is checked again against the current date.
void TrayStatus::refresh() {
    applyHint();
    applyIcon();
}

// The day's own alert line wins over the verdict's overbooking text, so the two never both appear.
void TrayStatus::applyHint() {
    QStringList lastRun;
    if (!m_lastRun.isEmpty())
        lastRun << m_lastRun;
    QStringList alert;
    if (alerting())
        alert << m_alertLine;
    else if (m_verdict.concern == Concern::Overbooking)
        alert << m_verdict.text;
    // A delay of a channel that never ran is said by the verdict alone.
    const QStringList delays = m_verdict.delays.isEmpty() && (m_verdict.concern == Concern::CriticalDelay ||
                                                              m_verdict.concern == Concern::WarningDelay)
                                   ? QStringList{m_verdict.text}
                                   : m_verdict.delays;
    // The worst state's lines first.
    QStringList lines{m_caption};
    // A Failure verdict gives caption, verdict text, delays, run line, alert; None gives caption,
    // run line, delays, alert. Empty lists add no line.
    switch (m_verdict.concern) {
    case Concern::Failure:
        lines << m_verdict.text << delays << lastRun << alert;
        break;
    case Concern::CriticalDelay:
    case Concern::WarningDelay:
        lines << delays << lastRun << alert;
        break;
    case Concern::Overbooking:
        lines << alert << delays << lastRun;
        break;
    case Concern::None:
        lines << lastRun << delays << alert;
        break;
    }
    m_tray->setToolTip(lines.join(QLatin1Char('\n')));
}

void TrayStatus::applyIcon() {
    m_tray->setIcon(restingIcon());
}

} // namespace velmora
