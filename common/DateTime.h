#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace velmora {

// Date-times are naive local values everywhere. This file is the one place that turns them
// into day numbers (days since 30 December 1899, time of day as the fraction), into the text
// bound to database parameters, and back.

inline const QDate DayZero{1899, 12, 30};

// A naive local date-time that always exists: a wall-clock time skipped when the clocks go
// forward (the gap of a daylight-saving change, at 02:00 in Europe, at midnight in some zones)
// reads as the time the clock shows after the gap, instead of an invalid value.
QDateTime localDateTime(const QDate &date, const QTime &time);

// Day numbers of 1 January 0001 and 31 December 9999, the range of dates a day number can name.
inline constexpr int FirstDayNumber = -693593;
inline constexpr int LastDayNumber = 2958465;

double toDayNumber(const QDateTime &value);
// An invalid value for a number outside the range above or not finite.
QDateTime fromDayNumber(double dayNumber);
int toDayNumber(const QDate &date);
QDate dateFromDayNumber(int dayNumber);

// 31 December 9999 23:59:59.136 and 30 December 1899 00:00, the bounds of a stay period.
QDateTime maxDateTime();
QDateTime zeroDateTime();

// "yyyy-MM-dd HH:mm:ss": what every date-time parameter binds, on every engine.
QString toDatabaseText(const QDateTime &value);
QString toDatabaseText(const QDate &date);

// "dd/MM/yyyy HH:mm:ss" and "dd/MM/yyyy" (13/12/2026 10:17:59): the one form of the dates and
// times that the program logs and shows, whatever the system's locale (no month name, no zone).
// Empty for an invalid value.
QString toFrenchText(const QDateTime &value);
QString toFrenchText(const QDate &date);

// Reads a value delivered by any driver (text in either form, QDateTime, QDate); null gives null.
QDateTime fromDatabaseValue(const QVariant &value);

// Shortest decimal form with "." (settings files).
QString formatDayNumber(double dayNumber);

} // namespace velmora
