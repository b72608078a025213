/*
 * Writes date-times as zero-padded ISO 8601 text, with or without the year and the time. It reads
 * them back by fixed character positions, never checking the separators. readDateAndTime does the
 * reading for both readers; ISO8601ToDateTime then builds a local date-time through localDateTime.
 */
#include "common/Iso8601.h"

#include "common/DateTime.h"
#include "common/Error.h"
#include "common/PeerText.h"

namespace velmora {

namespace {

// One fixed-position piece (positions from 1) read as a decimal integer.
int piece(const QString &text, int first, int length) {
    const QString digits = text.mid(first - 1, length);
    // One leading sign is allowed, so "-1" and "+5" read, while "1 " fails. A piece cut short by
    // the end of the text also fails: in "2024-05-0" the day piece is "0", but in "2024-05" it is
    // empty.
    const qsizetype start = digits.startsWith(u'-') || digits.startsWith(u'+') ? 1 : 0;
    bool ok = digits.size() > start;
    for (qsizetype i = start; ok && i < digits.size(); ++i)
        ok = digits.at(i) >= u'0' && digits.at(i) <= u'9';
    if (!ok)
        throw ConversionError(
            QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(peerText(digits)));
    // Every character has been checked, and at most four digits are read, so this conversion
    // cannot fail or overflow.
    return digits.toInt();
}

// The date, and the time of day in `time` (midnight when there is none).
QDate readDateAndTime(const QString &text, QTime &time) {
    const int year = piece(text, 1, 4);
    const int month = piece(text, 6, 2);
    const int day = piece(text, 9, 2);
    const QDate date(year, month, day);
    // Years before 1 are valid dates for QDate, not for a calendar of stays.
    if (year < 1 || !date.isValid())
        throw ConversionError(QStringLiteral("Argument de codage de date incorrect"));
    time = QTime(0, 0);
    // Anything longer than the date brings in the time. "2024-05-06T" fails on an empty hour, and
    // text after position 19, such as milliseconds or a zone, is ignored.
    if (text.size() > 10) {
        const int hour = piece(text, 12, 2);
        const int minute = piece(text, 15, 2);
        const int second = piece(text, 18, 2);
        time = QTime(hour, minute, second);
        if (!time.isValid())
            throw ConversionError(QStringLiteral("Argument de codage d'heure incorrect"));
    }
    return date;
}

} // namespace

QString DateTimeToISO8601(bool withTime, bool withYear, const QDateTime &value) {
    const QDate date = value.date();
    const QTime time = value.time();
    // %.4d pads the year with zeros to at least four digits, so year 5 is written "0005"; the
    // other pieces are padded to two digits.
    if (withTime && withYear)
        return QString::asprintf("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", date.year(), date.month(), date.day(),
                                 time.hour(), time.minute(), time.second());
    if (withTime)
        return QString::asprintf("%.2d-%.2dT%.2d:%.2d:%.2d", date.month(), date.day(), time.hour(),
                                 time.minute(), time.second());
    if (withYear)
        return QString::asprintf("%.4d-%.2d-%.2d", date.year(), date.month(), date.day());
    return QString::asprintf("%.2d-%.2d", date.month(), date.day());
}

QDateTime ISO8601ToDateTime(const QString &text) {
    QTime time;
    const QDate date = readDateAndTime(text, time);
    return localDateTime(date, time);
}

QDate ISO8601ToDate(const QString &text) {
    QTime time;
    return readDateAndTime(text, time);
}

} // namespace velmora
