#pragma once

#include <QtGlobal>
#include <optional>

namespace velmora {

// How long the reactive cycle leaves a channel alone after its exchange failed: 30 s after the
// first failure, then 1, 2, 4 and 8 minutes, then 15 minutes at most, however long it keeps
// failing. A success, or a new planning change after the failure, starts it again from the
// beginning. Moments are milliseconds on the monotonic clock (monotonicMs), which tests set.
class RetryBackoff {
public:
    // The wait after the `failures`-th failure in a row (1 for the first); 0 for none.
    static qint64 waitMs(int failures);
    static constexpr qint64 LongestWaitMs = 15 * 60 * 1000;

    // The exchange failed at `nowMs`: one failure more, the next try not before the wait.
    void failed(qint64 nowMs);
    // It went through, or a new planning change came: no wait, the count starts again.
    void reset();

    int failures() const { return m_failures; }
    // While this is true, the reactive cycle passes the channel.
    bool waiting(qint64 nowMs) const { return m_retryAtMs && nowMs < *m_retryAtMs; }
    // The next try, while failing.
    std::optional<qint64> retryAtMs() const { return m_retryAtMs; }

private:
    int m_failures = 0;
    std::optional<qint64> m_retryAtMs;
};

} // namespace velmora
