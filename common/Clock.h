#pragma once

#include <QDateTime>
#include <functional>

namespace velmora {

// The one source of "now" for the engine and the scheduler, so that tests can set the time.
QDateTime currentDateTime();
QDate currentDate();

// Replace the clock (tests); an empty function restores the system clock.
void setClockForTesting(std::function<QDateTime()> clock);

// Milliseconds on a clock that only moves forward, whatever is done to the system's date and
// time (a clock set back, a change of summer/winter time): intervals are measured on it. Its
// origin means nothing; only differences do.
qint64 monotonicMs();
// Replace it (tests); an empty function restores the system's, or, while setClockForTesting's
// clock is set, that clock's milliseconds.
void setMonotonicClockForTesting(std::function<qint64()> clock);

} // namespace velmora
