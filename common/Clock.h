#pragma once

#include <QDateTime>
#include <functional>

namespace velmora {

// The one source of "now" for the engine and the scheduler, so that tests can set the time.
QDateTime currentDateTime();
QDate currentDate();

// Replace the clock (tests); an empty function restores the system clock.
void setClockForTesting(std::function<QDateTime()> clock);

} // namespace velmora
