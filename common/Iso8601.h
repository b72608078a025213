#pragma once

#include <QDateTime>
#include <QString>

namespace velmora {

// "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d" and its three shorter forms; milliseconds dropped.
QString DateTimeToISO8601(bool withTime, bool withYear, const QDateTime &value);

// Fixed positions: year 1-4, month 6-7, day 9-10, and when longer than 10 characters hour 12-13,
// minute 15-16, second 18-19. Raises ConversionError on a piece that is not a decimal integer
// or on an impossible date or time.
QDateTime ISO8601ToDateTime(const QString &text);
// The same reading, the date alone: no local time is made, which costs a look at the time zone
// for each value.
QDate ISO8601ToDate(const QString &text);

} // namespace velmora
