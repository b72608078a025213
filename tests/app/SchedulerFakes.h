#pragma once

#include "app/RunScheduler.h"
#include "common/Clock.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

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

// The program's clock standing at `now` for the test's life.
struct StillClock {
    StillClock() {
        setClockForTesting([this] { return now; });
    }
    ~StillClock() { setClockForTesting({}); }
    StillClock(const StillClock &) = delete;
    StillClock &operator=(const StillClock &) = delete;

    QDateTime now;
};

} // namespace velmora::test
