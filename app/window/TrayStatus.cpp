#include "app/window/TrayStatus.h"

#include "app/window/FailureAdvice.h"
#include "app/window/TrayIconFrames.h"
#include "common/ChannelTable.h"
#include "common/Clock.h"

#include <QStringList>
#include <QSystemTrayIcon>

namespace velmora {

namespace {

const QString AlertMark = QStringLiteral(" : surréservation : ");

QString timeText(const QDateTime &when) {
    return when.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss"));
}

// The run's error pieces ("CHANNEL : m; " or "m; ").
QString failureOf(const UpdateRunResult &result) {
    QString text = result.errorText.trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text;
}

// The display names of the channels whose block failed: from the rows the run gave each channel
// or, for a result without them, from the error pieces "CHANNEL : m; ".
QStringList failedChannels(const UpdateRunResult &result, const QString &failure) {
    QStringList names;
    for (const ChannelDefinition &channel : channelTable()) {
        bool failed = false;
        for (const ChannelRunResult &outcome : result.channels)
            if (outcome.channel == channel.id && outcome.record.runStart.isValid())
                failed = failed || !outcome.record.errorText.isEmpty();
        if (failed)
            names << channel.displayName;
    }
    if (!names.isEmpty())
        return names;
    for (const FailurePiece &piece : failurePieces(failure))
        if (!piece.channel.isEmpty() && !names.contains(piece.channel))
            names << piece.channel;
    return names;
}

// An alert line told with the channel's display name: "AvailPro : réservation A-1004, type DBL,
// nuit du 14/12/2026 : 0 chambre(s) libre(s) pour 1 demandée(s)." A line of another form is
// kept as it is.
QString alertMessage(const QString &text) {
    const qsizetype mark = text.indexOf(AlertMark);
    if (mark < 0)
        return text;
    return channelNameOrId(text.left(mark)) + QStringLiteral(" : ") + text.mid(mark + AlertMark.size());
}

// The alert without its counts: "AvailPro, réservation A-1004, type DBL, nuit du 14/12/2026".
QString alertSummary(const QString &text) {
    const qsizetype mark = text.indexOf(AlertMark);
    if (mark < 0)
        return text;
    QString rest = text.mid(mark + AlertMark.size());
    const qsizetype night = rest.indexOf(QStringLiteral("nuit du "));
    const qsizetype counts = night < 0 ? -1 : rest.indexOf(QStringLiteral(" : "), night);
    if (counts >= 0)
        rest.truncate(counts);
    return channelNameOrId(text.left(mark)) + QStringLiteral(", ") + rest;
}

} // namespace

const QString TrayStatus::NotificationTitle = QStringLiteral("Velmora Tarvix : échec de la mise à jour");
const QString TrayStatus::AlertTitle = QStringLiteral("Velmora Tarvix : surréservation");

TrayStatus::TrayStatus(QSystemTrayIcon *tray, QObject *parent)
    : QObject(parent)
    , m_tray(tray)
    , m_restingIcon(TrayIconFrames::restingIcon())
    , m_errorIcon(TrayIconFrames::errorIcon())
    , m_warningIcon(TrayIconFrames::warningIcon()) {
    setObjectName(QStringLiteral("trayStatus"));
}

void TrayStatus::setCaption(const QString &shortCaption) {
    m_caption = shortCaption;
    applyHint();
}

bool TrayStatus::alerting() const {
    return m_alertDay.isValid() && m_alertDay == currentDate();
}

QIcon TrayStatus::restingIcon() const {
    if (m_failing)
        return m_errorIcon;
    return alerting() ? m_warningIcon : m_restingIcon;
}

void TrayStatus::runFinished(const UpdateRunResult &result) {
    if (result.outcome == RunOutcome::Skipped || result.outcome == RunOutcome::Deferred ||
        result.outcome == RunOutcome::Idle || result.simulation)
        return;
    const QString failure = failureOf(result);
    const QString when = timeText(result.start);
    const bool wasFailing = m_failing;
    if (result.outcome == RunOutcome::Stopped) {
        // Asked for by the user or the service: the exchange it cut short is not the channel's
        // failure, and an earlier failure is for the next run to tell again.
        m_lastRun = QStringLiteral("Dernière mise à jour le %1 : interrompue").arg(when);
        m_failing = false;
        m_failureText.clear();
    } else if (!failure.isEmpty()) {
        const QStringList channels = failedChannels(result, failure);
        m_lastRun = channels.isEmpty() ? QStringLiteral("Dernière mise à jour le %1 : en échec").arg(when)
                                       : QStringLiteral("Dernière mise à jour le %1 : en échec (%2)")
                                             .arg(when, channels.join(QStringLiteral(", ")));
        m_failing = true;
        m_failedAt = result.start;
        m_failureText = failure;
    } else {
        m_lastRun = QStringLiteral("Dernière mise à jour le %1 : réussie").arg(when);
        m_failing = false;
        m_failureText.clear();
    }
    applyHint();
    applyIcon();
    if (m_failing && !wasFailing) {
        const QString message = failureSentences(failure) + QLatin1Char('.');
        m_tray->showMessage(NotificationTitle, message, QSystemTrayIcon::Critical);
        emit notified(NotificationTitle, message);
    }
    if (m_failing || wasFailing)
        emit failureChanged(m_failedAt, failureText());
}

void TrayStatus::alertLogged(const QDateTime &when, const QString &text) {
    const QDate day = when.isValid() ? when.date() : currentDate();
    m_alertsToday = m_alertDay == day ? m_alertsToday + 1 : 1;
    m_alertDay = day;
    const QString summary = alertSummary(text);
    m_alertLine = m_alertsToday == 1
                      ? QStringLiteral("Alerte de surréservation : ") + summary
                      : QStringLiteral("%1 alertes de surréservation aujourd'hui, la dernière : %2")
                            .arg(m_alertsToday)
                            .arg(summary);
    applyHint();
    applyIcon();
}

void TrayStatus::alertsRaised(int count, const QString &firstLine) {
    if (count <= 0)
        return;
    const QString message =
        count == 1
            ? alertMessage(firstLine)
            : QStringLiteral("%1 alertes de surréservation, dont %2").arg(count).arg(alertMessage(firstLine));
    m_tray->showMessage(AlertTitle, message, QSystemTrayIcon::Warning);
    emit notified(AlertTitle, message);
}

void TrayStatus::startFrom(const SyncHealth &health) {
    if (!m_lastRun.isEmpty())
        return; // a run of this process tells more
    QStringList pieces;
    QStringList names;
    QStringList alerted;
    int alerts = 0;
    QDateTime last;
    for (const ChannelHealth &channel : health.channels) {
        if (channel.overbookingsToday > 0) {
            alerts += channel.overbookingsToday;
            alerted << channel.name;
        }
        if (!channel.lastRunFailed)
            continue;
        pieces << channel.channel + QStringLiteral(" : ") + channel.lastErrorText;
        names << channel.name;
        if (channel.lastErrorAt && (!last.isValid() || *channel.lastErrorAt > last))
            last = *channel.lastErrorAt;
    }
    if (alerts > 0 && !alerting()) {
        m_alertDay = currentDate();
        m_alertsToday = alerts;
        m_alertLine = QStringLiteral("Alerte(s) de surréservation aujourd'hui : %1 (%2)")
                          .arg(alerts)
                          .arg(alerted.join(QStringLiteral(", ")));
    }
    if (!pieces.isEmpty()) {
        m_failing = true;
        m_failedAt = last;
        m_failureText = pieces.join(QStringLiteral("; "));
        m_lastRun = QStringLiteral("Dernière mise à jour le %1 : en échec (%2)")
                        .arg(timeText(last), names.join(QStringLiteral(", ")));
    }
    applyHint();
    applyIcon();
    if (m_failing)
        emit failureChanged(m_failedAt, m_failureText);
}

void TrayStatus::refresh() {
    applyHint();
    applyIcon();
}

void TrayStatus::applyHint() {
    QStringList lines{m_caption};
    if (!m_lastRun.isEmpty())
        lines << m_lastRun;
    if (alerting())
        lines << m_alertLine;
    m_tray->setToolTip(lines.join(QLatin1Char('\n')));
}

void TrayStatus::applyIcon() {
    m_tray->setIcon(restingIcon());
}

} // namespace velmora
