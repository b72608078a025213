#include "SchedulerFakes.h"

#include "app/RunScheduler.h"
#include "common/ChannelTable.h"
#include "support/TestApplication.h"

#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace velmora;
using velmora::test::RecordedRuns;
using velmora::test::StillClock;

namespace {

// 2026-12-12 (a Saturday) 10:00:00 plus some seconds.
QDateTime t(int seconds) {
    return QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)).addSecs(seconds);
}

FormSettings everyQuarterOfAnHour() {
    FormSettings form;
    form.autoUpdate = true;
    form.frequencyMode = FormSettings::Minutes;
    form.value = 15;
    return form;
}

// Looks every 10 seconds, pulls every minute, no schedule.
FormSettings reactive() {
    FormSettings form;
    form.autoUpdate = true;
    form.reactive = true;
    form.reactiveDelay = 10;
    form.reactivePullSeconds = 60;
    return form;
}

UpdateRunResult ended(RunKind kind, const QDateTime &end) {
    UpdateRunResult result;
    result.kind = kind;
    result.start = result.end = end;
    return result;
}

// The RunScheduler alone: its engine keeps what it posts, the clock is the test's, and the
// ticks are the test's calls.
class RunSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::test::ensureApplication(); }

    // Automatic updates switched on at t(0); `lastUpload` is the run history's.
    void start(const FormSettings &form, const QDateTime &lastUpload = {}) {
        scheduler = std::make_unique<RunScheduler>(engine, lastUpload);
        scheduler->holdSettings(form, {});
        clock.now = t(0);
        scheduler->setAutoUpdate(true);
    }
    // The run a tick at t(seconds) posts, if any.
    std::optional<UpdateRunParameters> tickAt(int seconds) {
        clock.now = t(seconds);
        const qsizetype before = engine.runs.size();
        scheduler->tick();
        if (engine.runs.size() == before)
            return std::nullopt;
        return engine.runs.last();
    }

    // A result comes back the moment its run ended.
    void finishAt(const UpdateRunResult &result) {
        clock.now = result.end;
        scheduler->runFinished(result);
    }

    StillClock clock;
    RecordedRuns engine;
    std::unique_ptr<RunScheduler> scheduler;
};

TEST_F(RunSchedulerTest, ScheduledRunComesAtItsIntervalCountedFromTheLastRunsEnd) {
    start(everyQuarterOfAnHour());
    EXPECT_EQ(engine.lines, QStringList{QStringLiteral("Mises à jour automatiques activées")});
    EXPECT_TRUE(scheduler->timer()->isActive());
    EXPECT_FALSE(tickAt(15 * 60)); // not strictly more than 15 minutes

    const std::optional<UpdateRunParameters> run = tickAt(15 * 60 + 1);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->kind, RunKind::Full);
    EXPECT_TRUE(run->scheduled);
    EXPECT_FALSE(run->simulation);
    EXPECT_TRUE(run->autoUpdateActive);
    // One run at a time: the clock waits for its end, and nothing else is started meanwhile.
    EXPECT_TRUE(scheduler->isRunning());
    EXPECT_FALSE(scheduler->timer()->isActive());
    EXPECT_FALSE(tickAt(40 * 60));
    EXPECT_FALSE(scheduler->startRun(false, false));
    EXPECT_EQ(engine.runs.size(), 1);

    scheduler->runFinished(ended(RunKind::Full, t(16 * 60)));
    EXPECT_FALSE(scheduler->isRunning());
    EXPECT_TRUE(scheduler->timer()->isActive());
    EXPECT_EQ(scheduler->lastActivation(), t(16 * 60));
    EXPECT_FALSE(tickAt(31 * 60));
    EXPECT_TRUE(tickAt(31 * 60 + 1));

    // Stopped (the program is leaving): the run's end does not re-arm the clock, and neither a
    // tick nor a command starts anything.
    scheduler->stop();
    scheduler->runFinished(ended(RunKind::Full, t(32 * 60)));
    EXPECT_FALSE(scheduler->timer()->isActive());
    EXPECT_FALSE(tickAt(60 * 60));
    EXPECT_FALSE(scheduler->startRun(false, false));
    EXPECT_EQ(engine.runs.size(), 2);
}

TEST_F(RunSchedulerTest, LookAndPullComeAtTheirIntervalsTheLookFirst) {
    start(reactive());
    EXPECT_FALSE(tickAt(9));
    std::optional<UpdateRunParameters> run = tickAt(10);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->kind, RunKind::Push);
    EXPECT_TRUE(run->scheduled && run->autoUpdateActive);
    scheduler->runFinished(ended(RunKind::Push, t(10)));
    EXPECT_FALSE(tickAt(19));

    // A minute after the switch-on both are due: the look now, the pull at the next tick.
    ASSERT_EQ(tickAt(60).value().kind, RunKind::Push);
    scheduler->runFinished(ended(RunKind::Push, t(60)));
    run = tickAt(61);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->kind, RunKind::Pull);
    EXPECT_FALSE(run->previousLookFailed);
    scheduler->runFinished(ended(RunKind::Pull, t(63)));

    // The next pull counts from the download's end, not from its start.
    ASSERT_EQ(tickAt(121).value().kind, RunKind::Push);
    scheduler->runFinished(ended(RunKind::Push, t(121)));
    EXPECT_FALSE(tickAt(122));
    ASSERT_EQ(tickAt(123).value().kind, RunKind::Pull);
    // No scheduled run: the schedule has no mode.
    for (const UpdateRunParameters &posted : engine.runs)
        EXPECT_NE(posted.kind, RunKind::Full);
}

TEST_F(RunSchedulerTest, LookWhoseCycleDownloadedPutsTheNextPullOff) {
    start(reactive());
    ASSERT_EQ(tickAt(10).value().kind, RunKind::Push);
    // The look found a change: its cycle downloaded the bookings before it uploaded.
    UpdateRunResult cycle = ended(RunKind::Push, t(12));
    cycle.outcome = RunOutcome::Succeeded;
    cycle.downloadAttempted = true;
    scheduler->runFinished(cycle);
    ASSERT_EQ(tickAt(61).value().kind, RunKind::Push);
    UpdateRunResult idle = ended(RunKind::Push, t(61));
    idle.outcome = RunOutcome::Idle;
    scheduler->runFinished(idle);
    // A minute after the switch-on, but not after that download: no pull yet.
    EXPECT_FALSE(tickAt(62));
    ASSERT_EQ(tickAt(72).value().kind, RunKind::Push);
    scheduler->runFinished(idle);
    ASSERT_EQ(tickAt(73).value().kind, RunKind::Pull);
}

TEST_F(RunSchedulerTest, DeferredLookIsRetriedAtTheNextLook) {
    start(reactive());
    ASSERT_TRUE(tickAt(10));
    UpdateRunResult deferred = ended(RunKind::Push, t(10));
    deferred.outcome = RunOutcome::Deferred;
    scheduler->runFinished(deferred);
    // Not at the next tick: at the next look, and not as a look that failed.
    EXPECT_FALSE(tickAt(11));
    EXPECT_FALSE(tickAt(19));
    const std::optional<UpdateRunParameters> again = tickAt(20);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, RunKind::Push);
    EXPECT_EQ(again->planningSince, t(0));
    EXPECT_FALSE(again->previousLookFailed);
}

TEST_F(RunSchedulerTest, FailedLookIsRememberedUntilALookGoesThrough) {
    const auto failed = [](UpdateRunResult &look) {
        look.lookFailure = QStringLiteral("no such table: t_Modification");
        look.errorText = look.lookFailure + QStringLiteral("; ");
    };
    const auto deferred = [](UpdateRunResult &look) { look.outcome = RunOutcome::Deferred; };
    const auto wentThrough = [](UpdateRunResult &) {};
    const auto escaped = [](UpdateRunResult &look) { look.generalError = QStringLiteral("Erreur inconnue"); };
    const struct {
        const char *name;
        bool failingBefore; // the look before this one failed
        std::function<void(UpdateRunResult &)> outcome;
        bool expected; // the next look's previousLookFailed
    } cases[] = {
        {"a first failure", false, failed, true},
        {"a second failure", true, failed, true},
        {"a look that goes through", true, wentThrough, false},
        {"a deferred look, after a failure", true, deferred, true},
        {"a deferred look, after a look that went through", false, deferred, false},
        {"a look that a general error cut short", true, escaped, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start(reactive());
        int seconds = 10;
        if (c.failingBefore) {
            ASSERT_TRUE(tickAt(seconds));
            UpdateRunResult look = ended(RunKind::Push, t(seconds));
            failed(look);
            scheduler->runFinished(look);
            seconds += 10;
        }
        const std::optional<UpdateRunParameters> look = tickAt(seconds);
        ASSERT_TRUE(look);
        EXPECT_EQ(look->previousLookFailed, c.failingBefore);
        UpdateRunResult result = ended(RunKind::Push, t(seconds));
        c.outcome(result);
        scheduler->runFinished(result);
        const std::optional<UpdateRunParameters> next = tickAt(seconds + 10);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->kind, RunKind::Push);
        EXPECT_EQ(next->previousLookFailed, c.expected);
    }
}

TEST_F(RunSchedulerTest, NextLookComparesWithTheLastRealUpload) {
    // No upload yet: from the switch-on.
    start(reactive());
    EXPECT_EQ(tickAt(10).value().planningSince, t(0));

    // The run history's last upload, from an earlier start, comes first.
    start(reactive(), t(-3600));
    EXPECT_EQ(tickAt(10).value().planningSince, t(-3600));
    // A look that uploaded moves it to its start...
    UpdateRunResult pushed = ended(RunKind::Push, t(12));
    pushed.start = t(10);
    pushed.uploaded = t(10);
    scheduler->runFinished(pushed);
    EXPECT_EQ(tickAt(20).value().planningSince, t(10));
    // ...one that found nothing new leaves it...
    scheduler->runFinished(ended(RunKind::Push, t(20)));
    EXPECT_EQ(tickAt(30).value().planningSince, t(10));
    scheduler->runFinished(ended(RunKind::Push, t(30)));
    // ...and so does a full run that uploaded.
    ASSERT_TRUE(scheduler->startRun(false, false));
    UpdateRunResult full = ended(RunKind::Full, t(38));
    full.start = t(35);
    full.uploaded = t(35);
    scheduler->runFinished(full);
    EXPECT_EQ(scheduler->lastUpload(), t(35));
    EXPECT_EQ(tickAt(40).value().planningSince, t(35));
    // Switching on again keeps it.
    scheduler->runFinished(ended(RunKind::Push, t(40)));
    clock.now = t(45);
    scheduler->setAutoUpdate(false);
    scheduler->setAutoUpdate(true);
    EXPECT_EQ(tickAt(55).value().planningSince, t(35));
}

// A reactive cycle at t(seconds) in which AvailPro failed (`availProFailed`) and Chamonix-Resa
// uploaded; the report sent.
UpdateRunResult cycle(int seconds, bool availProFailed) {
    UpdateRunResult result = ended(RunKind::Push, t(seconds));
    result.outcome = availProFailed ? RunOutcome::Failed : RunOutcome::Succeeded;
    result.reported = true;
    for (const ChannelDefinition &channel : channelTable()) {
        ChannelRunResult entry;
        entry.channel = channel.id;
        entry.record.runStart = entry.record.start = entry.record.end = t(seconds);
        entry.record.channel = channel.id;
        const bool failed = availProFailed && channel.id == AvailProId;
        entry.record.uploaded = !failed;
        entry.record.errorText = failed ? QStringLiteral("HTTP/1.1 500 Internal Server Error") : QString();
        result.channels << entry;
    }
    if (availProFailed)
        result.errorText = QStringLiteral("AVAILPRO : HTTP/1.1 500 Internal Server Error; ");
    return result;
}

// AvailPro refusing every upload made a full cycle at every look: 26 in a minute. After each
// failure in a row the reactive cycles pass it 30 s, then 1, 2, 4, 8 and 15 minutes at most;
// a success, or a planning change after the failure, starts the waits again.
TEST_F(RunSchedulerTest, FailingChannelWaitsLongerAfterEachFailureUntilASuccess) {
    start(reactive());
    const qint64 waits[] = {30, 60, 120, 240, 480, 900, 900};
    int seconds = 100;
    UpdateRunParameters look;
    const auto lookAt = [&](qint64 at) {
        clock.now = t(int(at));
        look = {};
        look.kind = RunKind::Push;
        scheduler->completeParameters(look);
    };
    for (const qint64 wait : waits) {
        SCOPED_TRACE(wait);
        finishAt(cycle(seconds, true));
        EXPECT_EQ(scheduler->nextAttempt(AvailProId), t(seconds).addSecs(wait));
        lookAt(seconds + wait - 1);
        EXPECT_EQ(look.waitingSince.value(AvailProId), t(seconds));
        EXPECT_FALSE(look.waitingSince.contains(ChamonixResaId));
        EXPECT_EQ(look.failingChannels, QStringList{AvailProId});
        // Chamonix-Resa compares with its own last upload: AvailPro's failure does not hold it.
        EXPECT_EQ(look.channelSince.value(ChamonixResaId), t(seconds));
        EXPECT_EQ(look.channelSince.value(AvailProId), t(0));
        lookAt(seconds + wait);
        EXPECT_FALSE(look.waitingSince.contains(AvailProId));
        seconds += int(wait);
    }
    // A success ends the waits; the next failure waits 30 s again.
    finishAt(cycle(seconds, false));
    EXPECT_EQ(scheduler->nextAttempt(AvailProId), std::nullopt);
    lookAt(seconds + 1);
    EXPECT_TRUE(look.failingChannels.isEmpty());
    EXPECT_EQ(look.channelSince.value(AvailProId), t(seconds));
    seconds += 10;
    finishAt(cycle(seconds, true));
    finishAt(cycle(seconds + 30, true));
    EXPECT_EQ(scheduler->nextAttempt(AvailProId), t(seconds + 30 + 60));
    // A planning change after the failure made it go at once; failing again, it waits 30 s.
    UpdateRunResult rearmed = cycle(seconds + 40, true);
    rearmed.rearmed = {AvailProId};
    finishAt(rearmed);
    EXPECT_EQ(scheduler->nextAttempt(AvailProId), t(seconds + 40 + 30));
}

// While a channel keeps failing, a report of its failure goes once per 15 minutes at most.
TEST_F(RunSchedulerTest, FailureReportIsDueOncePerQuarterOfAnHourWhileFailing) {
    start(reactive());
    UpdateRunParameters pull;
    const auto pullAt = [&](int at) {
        clock.now = t(at);
        pull = {};
        pull.kind = RunKind::Pull;
        scheduler->completeParameters(pull);
    };
    pullAt(5);
    EXPECT_TRUE(pull.failureReportDue);
    finishAt(cycle(10, true));
    const struct {
        int at;
        bool due;
    } cases[] = {{11, false}, {10 + 899, false}, {10 + 900, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at);
        pullAt(c.at);
        EXPECT_EQ(pull.failureReportDue, c.due);
        EXPECT_EQ(pull.failingChannels, QStringList{AvailProId});
    }
    // A cycle that sent no report does not move it.
    UpdateRunResult quiet = cycle(40, true);
    quiet.reported = false;
    finishAt(quiet);
    pullAt(10 + 900);
    EXPECT_TRUE(pull.failureReportDue);
}

} // namespace
