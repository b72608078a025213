#include "common/Clock.h"

#include <mutex>

namespace velmora {

namespace {
std::mutex clockMutex;
std::function<QDateTime()> &testClock() {
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

QDateTime currentDateTime() {
    std::lock_guard lock(clockMutex);
    if (testClock())
        return testClock()();
    return QDateTime::currentDateTime();
}

QDate currentDate() {
    return currentDateTime().date();
}

void setClockForTesting(std::function<QDateTime()> clock) {
    std::lock_guard lock(clockMutex);
    testClock() = std::move(clock);
}

} // namespace velmora
