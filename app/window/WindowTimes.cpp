/*
 * Formats moments for the window as fixed French text. amountOf turns a signed count of seconds
 * into its largest whole unit, and the functions below wrap that amount in their own phrasing,
 * each measuring from `when` to `now` with secsTo.
 */
#include "app/window/WindowTimes.h"

namespace velmora {

QString frenchDateTime(const QDateTime &when) {
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

namespace {

// "3 min", "2 h", "4 j"; empty under a minute.
QString amountOf(qint64 seconds) {
    // The sign is dropped so past and future share one scale, and integer division truncates: 2879
    // minutes gives "47 h", 2880 gives "2 j".
    const qint64 minutes = (seconds < 0 ? -seconds : seconds) / 60;
    if (minutes == 0)
        return {};
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    if (minutes < 48 * 60)
        return QStringLiteral("%1 h").arg(minutes / 60);
    return QStringLiteral("%1 j").arg(minutes / (24 * 60));
}

} // namespace

QString relativeTime(const QDateTime &when, const QDateTime &now) {
    // Positive when `when` lies before `now`, which selects "il y a".
    const qint64 seconds = when.secsTo(now);
    const QString amount = amountOf(seconds);
    if (amount.isEmpty())
        return QStringLiteral("à l'instant");
    return (seconds >= 0 ? QStringLiteral("il y a ") : QStringLiteral("dans ")) + amount;
}

QString elapsedTime(const QDateTime &when, const QDateTime &now) {
    const QString amount = amountOf(when.secsTo(now));
    // Under a minute gives "1 min", never empty text.
    return amount.isEmpty() ? QStringLiteral("1 min") : amount;
}

QString dateWithRelative(const std::optional<QDateTime> &when, const QDateTime &now) {
    if (!when || !when->isValid())
        return QStringLiteral("—");
    return QStringLiteral("%1 (%2)").arg(frenchDateTime(*when), relativeTime(*when, now));
}

QString plannedMoment(const QDateTime &when, const QDateTime &now) {
    const QString time = when.toString(QStringLiteral("HH:mm"));
    if (when.date() == now.date())
        return QStringLiteral("à ") + time;
    return QStringLiteral("le %1 à %2").arg(when.toString(QStringLiteral("dd/MM/yyyy")), time);
}

} // namespace velmora
