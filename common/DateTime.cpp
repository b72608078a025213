#include "common/DateTime.h"

#include <cmath>

namespace velmora {

namespace {
constexpr qint64 MillisecondsPerDay = 86400000;
}

int toDayNumber(const QDate &date) { return static_cast<int>(DayZero.daysTo(date)); }

QDate dateFromDayNumber(int dayNumber) { return DayZero.addDays(dayNumber); }

double toDayNumber(const QDateTime &value)
{
    const int days = toDayNumber(value.date());
    const qint64 ms = value.time().msecsSinceStartOfDay();
    return days + static_cast<double>(ms) / MillisecondsPerDay;
}

QDateTime fromDayNumber(double dayNumber)
{
    const double days = std::floor(dayNumber);
    qint64 ms = std::llround((dayNumber - days) * MillisecondsPerDay);
    QDate date = dateFromDayNumber(static_cast<int>(days));
    if (ms >= MillisecondsPerDay) {
        date = date.addDays(1);
        ms -= MillisecondsPerDay;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QDateTime maxDateTime() { return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 136)); }

QDateTime zeroDateTime() { return QDateTime(DayZero, QTime(0, 0)); }

QString toDatabaseText(const QDateTime &value) { return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString toDatabaseText(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"); }

QDateTime fromDatabaseValue(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return QDateTime(dt.date(), dt.time());
    }
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    default:
        break;
    }
    QString text = value.toString().trimmed();
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    for (const char *format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        QDateTime dt = QDateTime::fromString(text.left(QString::fromLatin1(format).size()), QString::fromLatin1(format));
        if (dt.isValid())
            return dt;
    }
    bool ok = false;
    const double dayNumber = text.toDouble(&ok);
    if (ok)
        return fromDayNumber(dayNumber);
    return {};
}

QString formatDayNumber(double dayNumber) { return QString::number(dayNumber, 'g', 15); }

} // namespace velmora
