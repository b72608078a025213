#include "common/DateTime.h"

#include <cmath>

namespace velmora {

namespace {
constexpr qint64 MillisecondsPerDay = 86400000;
}

QDateTime localDateTime(const QDate &date, const QTime &time) {
    QDateTime value(date, time);
    if (!value.isValid() && date.isValid() && time.isValid())
        value = date.startOfDay().addMSecs(time.msecsSinceStartOfDay());
    return value;
}

int toDayNumber(const QDate &date) {
    return static_cast<int>(DayZero.daysTo(date));
}

QDate dateFromDayNumber(int dayNumber) {
    return DayZero.addDays(dayNumber);
}

double toDayNumber(const QDateTime &value) {
    const int days = toDayNumber(value.date());
    const qint64 ms = value.time().msecsSinceStartOfDay();
    return days + static_cast<double>(ms) / MillisecondsPerDay;
}

QDateTime fromDayNumber(double dayNumber) {
    // Settings files and database texts can hold any number ("nan", "1e300"); converting one
    // that no date has to an int would be undefined.
    if (!(dayNumber >= FirstDayNumber && dayNumber < LastDayNumber + 1))
        return {};
    const double days = std::floor(dayNumber);
    qint64 ms = std::llround((dayNumber - days) * MillisecondsPerDay);
    QDate date = dateFromDayNumber(static_cast<int>(days));
    if (ms >= MillisecondsPerDay) {
        date = date.addDays(1);
        ms -= MillisecondsPerDay;
    }
    return localDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QDateTime maxDateTime() {
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 136));
}

QDateTime zeroDateTime() {
    return QDateTime(DayZero, QTime(0, 0));
}

QString toDatabaseText(const QDateTime &value) {
    // From the wall-clock parts: a value that fell into a daylight-saving gap keeps its text.
    return value.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           value.time().toString(QStringLiteral("HH:mm:ss"));
}

QString toDatabaseText(const QDate &date) {
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

QString toFrenchText(const QDateTime &value) {
    if (!value.isValid())
        return {};
    // Digits only, from the wall-clock parts: no locale's names or separators reach the text.
    return toFrenchText(value.date()) + QLatin1Char(' ') + value.time().toString(QStringLiteral("HH:mm:ss"));
}

QString toFrenchText(const QDate &date) {
    if (!date.isValid())
        return {};
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QDateTime fromDatabaseValue(const QVariant &value) {
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return localDateTime(dt.date(), dt.time());
    }
    case QMetaType::QDate:
        return localDateTime(value.toDate(), QTime(0, 0));
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    // The stored form "yyyy-MM-dd[ HH:mm[:ss[.zzz]]]" (or with "T") is read by position: the
    // availability statement reads one per row, and a general parser costs ten times more.
    auto digits = [&text](int from, int count, int &out) {
        if (from + count > text.size())
            return false;
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        out = value;
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (text.size() >= 10 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-') &&
        digits(0, 4, year) && digits(5, 2, month) && digits(8, 2, day)) {
        const QDate date(year, month, day);
        bool timeRead = text.size() == 10;
        if (text.size() >= 16 && (text.at(10) == QLatin1Char(' ') || text.at(10) == QLatin1Char('T')) &&
            text.at(13) == QLatin1Char(':') && digits(11, 2, hour) && digits(14, 2, minute)) {
            timeRead = text.size() == 16;
            if (text.size() >= 19 && text.at(16) == QLatin1Char(':') && digits(17, 2, second)) {
                timeRead = true;
                if (text.size() >= 21 && text.at(19) == QLatin1Char('.')) {
                    // Milliseconds from the first three digits of the fraction.
                    int scale = 100;
                    for (int i = 20; i < text.size() && i < 23 && text.at(i).isDigit(); ++i, scale /= 10)
                        millisecond += (text.at(i).unicode() - '0') * scale;
                }
            }
        }
        const QTime time(hour, minute, second, millisecond);
        if (timeRead && date.isValid() && time.isValid())
            return localDateTime(date, time);
    }
    bool ok = false;
    const double dayNumber = text.toDouble(&ok);
    if (ok)
        return fromDayNumber(dayNumber);
    return {};
}

QString formatDayNumber(double dayNumber) {
    return QString::number(dayNumber, 'g', 15);
}

} // namespace velmora
