#pragma once

#include "app/Engine.h"
#include "app/RunScheduler.h"
#include "common/Clock.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <gtest/gtest.h>

namespace velmora::test {

// A RunScheduler's engine that runs nothing: it keeps what the scheduler posted, and the test
// hands the results back through RunScheduler::runFinished.
struct RecordedRuns : RunTarget {
    void postRun(const UpdateRunParameters &parameters) override { runs << parameters; }
    void postLog(const QString &text, LogKind) override { lines << text; }
    void postAutoUpdateState(bool active) override { lines << UpdateRun::autoUpdateLine(active); }

    QList<UpdateRunParameters> runs;
    QStringList lines;
};

// The program's clock standing at `now` for the test's life; the monotonic clock follows it
// (`stepped` is how far the date and time were set off it since: a step of the system's clock).
struct StillClock {
    StillClock() {
        setClockForTesting([this] { return now; });
        setMonotonicClockForTesting([this] { return now.toMSecsSinceEpoch() - stepped; });
    }
    ~StillClock() {
        setClockForTesting({});
        setMonotonicClockForTesting({});
    }
    StillClock(const StillClock &) = delete;
    StillClock &operator=(const StillClock &) = delete;

    QDateTime now;
    qint64 stepped = 0;
};

// A run as the program's scheduler posts it, carried out by the real engine on the test's thread:
// its look's reference and failure memory come from `scheduler`, which then takes its result; the
// counter reports are waited for.
inline UpdateRunResult runAsPosted(velmora::Engine &engine, RunScheduler &scheduler,
                                   UpdateRunParameters parameters) {
    scheduler.completeParameters(parameters);
    const UpdateRunResult result = engine.runUpdate(parameters);
    scheduler.runFinished(result);
    EXPECT_TRUE(engine.waitForReports(20000));
    return result;
}

} // namespace velmora::test
