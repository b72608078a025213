#include "app/window/TrayStatus.h"

#include "app/window/TrayIconFrames.h"
#include "common/ChannelTable.h"

#include <QStringList>
#include <QSystemTrayIcon>

namespace velmora {

namespace {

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
                failed = failed || !outcome.record.succeeded();
        if (failed)
            names << channel.displayName;
    }
    if (!names.isEmpty())
        return names;
    for (const ChannelDefinition &channel : channelTable()) {
        const QString prefix = channel.id + QStringLiteral(" : ");
        if (failure.startsWith(prefix) || failure.contains(QStringLiteral("; ") + prefix))
            names << channel.displayName;
    }
    return names;
}

} // namespace

const QString TrayStatus::NotificationTitle = QStringLiteral("Velmora Tarvix : échec de la mise à jour");

TrayStatus::TrayStatus(QSystemTrayIcon *tray, QObject *parent)
    : QObject(parent)
    , m_tray(tray)
    , m_restingIcon(TrayIconFrames::restingIcon())
    , m_errorIcon(TrayIconFrames::errorIcon()) {
    setObjectName(QStringLiteral("trayStatus"));
}

void TrayStatus::setCaption(const QString &shortCaption) {
    m_caption = shortCaption;
    applyHint();
}

QIcon TrayStatus::restingIcon() const {
    return m_failing ? m_errorIcon : m_restingIcon;
}

QString TrayStatus::failureBanner() const {
    if (!m_failing)
        return {};
    return QStringLiteral("Échec de la mise à jour du %1 : %2").arg(timeText(m_failedAt), m_failureText);
}

void TrayStatus::runFinished(const UpdateRunResult &result) {
    if (result.outcome == RunOutcome::Skipped || result.outcome == RunOutcome::Deferred ||
        result.outcome == RunOutcome::Idle || result.simulation)
        return;
    const QString failure = failureOf(result);
    const QString when = timeText(result.start);
    const bool wasFailing = m_failing;
    if (result.outcome == RunOutcome::Stopped) {
        // The exchange the stop cut short ends in an error of its own: not the channel's.
        m_lastRun = QStringLiteral("Dernière mise à jour le %1 : interrompue").arg(when);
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
    m_tray->setIcon(restingIcon());
    if (m_failing && !wasFailing) {
        m_tray->showMessage(NotificationTitle, failure, QSystemTrayIcon::Critical);
        emit notified(NotificationTitle, failure);
    }
    if (m_failing || wasFailing)
        emit failureChanged(failureBanner());
}

void TrayStatus::startFrom(const SyncHealth &health) {
    if (!m_lastRun.isEmpty())
        return; // a run of this process tells more
    QStringList pieces;
    QStringList names;
    QDateTime last;
    for (const ChannelHealth &channel : health.channels) {
        if (!channel.lastRunFailed)
            continue;
        pieces << channel.channel + QStringLiteral(" : ") + channel.lastErrorText;
        names << channel.name;
        if (channel.lastErrorAt && (!last.isValid() || *channel.lastErrorAt > last))
            last = *channel.lastErrorAt;
    }
    if (pieces.isEmpty())
        return;
    m_failing = true;
    m_failedAt = last;
    m_failureText = pieces.join(QStringLiteral("; "));
    m_lastRun = QStringLiteral("Dernière mise à jour le %1 : en échec (%2)")
                    .arg(timeText(last), names.join(QStringLiteral(", ")));
    applyHint();
    m_tray->setIcon(restingIcon());
    emit failureChanged(failureBanner());
}

void TrayStatus::applyHint() {
    m_tray->setToolTip(m_lastRun.isEmpty() ? m_caption : m_caption + QLatin1Char('\n') + m_lastRun);
}

} // namespace velmora
