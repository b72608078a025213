#include "app/window/WindowTimes.h"

namespace velmora {

QString frenchDateTime(const QDateTime &when) {
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString relativeTime(const QDateTime &when, const QDateTime &now) {
    const qint64 seconds = when.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 span = past ? seconds : -seconds;
    const qint64 minutes = span / 60;
    if (minutes == 0)
        return QStringLiteral("à l'instant");
    QString amount;
    if (minutes < 60)
        amount = QStringLiteral("%1 min").arg(minutes);
    else if (minutes < 48 * 60)
        amount = QStringLiteral("%1 h").arg(minutes / 60);
    else
        amount = QStringLiteral("%1 j").arg(minutes / (24 * 60));
    return (past ? QStringLiteral("il y a ") : QStringLiteral("dans ")) + amount;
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
