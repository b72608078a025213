#include "common/RetryBackoff.h"

#include <algorithm>

namespace velmora {

qint64 RetryBackoff::waitMs(int failures) {
    if (failures <= 0)
        return 0;
    // 30 s doubled at each failure, up to 15 minutes (30 s << 5 would be 16 minutes).
    constexpr qint64 FirstWaitMs = 30 * 1000;
    return std::min(FirstWaitMs << std::min(failures - 1, 5), LongestWaitMs);
}

void RetryBackoff::failed(qint64 nowMs) {
    ++m_failures;
    m_retryAtMs = nowMs + waitMs(m_failures);
}

void RetryBackoff::reset() {
    m_failures = 0;
    m_retryAtMs.reset();
}

} // namespace velmora
