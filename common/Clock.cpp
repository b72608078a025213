#include "common/Clock.h"

#include <chrono>
#include <mutex>

namespace velmora {

namespace {
std::mutex clockMutex;
std::function<QDateTime()> &testClock() {
    static std::function<QDateTime()> clock;
    return clock;
}
std::function<qint64()> &testMonotonicClock() {
    static std::function<qint64()> clock;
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

qint64 monotonicMs() {
    {
        std::lock_guard lock(clockMutex);
        if (testMonotonicClock())
            return testMonotonicClock()();
        // A test that sets the date and time moves the intervals with it.
        if (testClock())
            return testClock()().toMSecsSinceEpoch();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void setMonotonicClockForTesting(std::function<qint64()> clock) {
    std::lock_guard lock(clockMutex);
    testMonotonicClock() = std::move(clock);
}

} // namespace velmora
