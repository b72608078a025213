#include "SchedulerFakes.h"

#include "app/FormSettings.h"
#include "app/ReactiveDecision.h"
#include "app/RunScheduler.h"
#include "common/IniFile.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>
#include <optional>

using namespace velmora;
using velmora::test::RecordedRuns;
using velmora::test::StillClock;

namespace {

// 2026-12-12 is a Saturday.
QDateTime at(const char *time, int day = 12) {
    return QDateTime(QDate(2026, 12, day),
                     QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss")));
}

FormSettings reactive(int delaySeconds = 30, int pullMinutes = 5) {
    FormSettings settings;
    settings.autoUpdate = true;
    settings.reactive = true;
    settings.reactiveDelay = delaySeconds;
    settings.reactivePull = pullMinutes;
    return settings;
}

TEST(ReactiveDecision, LooksEveryDelayAndPullsEveryInterval) {
    const FormSettings settings = reactive(30, 5);
    const struct {
        const char *name;
        const char *lastLook;
        const char *lastPull;
        const char *now;
        ReactiveAction expected;
    } cases[] = {
        {"both within their intervals", "10:00:00", "10:00:00", "10:00:29", {false, false}},
        {"the delay reached", "10:00:00", "10:00:00", "10:00:30", {true, false}},
        {"the pull interval reached", "10:04:50", "10:00:00", "10:05:00", {false, true}},
        {"both reached", "10:04:30", "10:00:00", "10:05:00", {true, true}},
        {"the pull one second short", "10:04:50", "10:00:00", "10:04:59", {false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReactiveDecision::decide(settings, at(c.lastLook), at(c.lastPull), at(c.now)), c.expected);
    }
    // Never looked nor pulled: as far back as can be.
    EXPECT_EQ(ReactiveDecision::decide(settings, {}, {}, at("10:00:00")), (ReactiveAction{true, true}));
}

TEST(ReactiveDecision, SettingsDayAndNotBeforeGateIt) {
    const QDateTime longAgo = at("00:00:00");
    const QDateTime saturday = at("10:00:00");
    const auto decide = [&](const FormSettings &settings, const QDateTime &now) {
        return ReactiveDecision::decide(settings, longAgo, longAgo, now);
    };
    EXPECT_EQ(decide(reactive(), saturday), (ReactiveAction{true, true}));

    FormSettings off = reactive();
    off.reactive = false;
    EXPECT_EQ(decide(off, saturday), ReactiveAction{});
    FormSettings manual = reactive();
    manual.autoUpdate = false;
    EXPECT_EQ(decide(manual, saturday), ReactiveAction{});

    FormSettings noSaturday = reactive();
    noSaturday.days[6] = false;
    EXPECT_EQ(decide(noSaturday, saturday), ReactiveAction{});
    EXPECT_EQ(decide(noSaturday, at("10:00:00", 13)), (ReactiveAction{true, true})); // Sunday

    FormSettings notBefore = reactive();
    notBefore.notBeforeEnabled = true;
    notBefore.notBefore = QDateTime(QDate(2026, 12, 13), QTime(21, 41, 36));
    EXPECT_EQ(decide(notBefore, saturday), ReactiveAction{});
    EXPECT_EQ(decide(notBefore, at("21:41:35", 13)), ReactiveAction{});
    EXPECT_EQ(decide(notBefore, at("21:41:36", 13)), (ReactiveAction{true, true}));

    // The scheduler's own frequency has no say: no mode chosen still reacts.
    FormSettings noMode = reactive();
    noMode.frequencyMode = FormSettings::NoMode;
    EXPECT_EQ(decide(noMode, saturday), (ReactiveAction{true, true}));
}

TEST(ReactiveMode, LookFirstThenPullAndTheirIntervalsMove) {
    velmora::test::ensureApplication();
    StillClock clock;
    RecordedRuns engine;
    RunScheduler mode(engine, {});
    mode.holdSettings(reactive(10, 1), {});
    clock.now = at("10:00:00");
    mode.setAutoUpdate(true);
    // The run a tick at `time` posts, if any.
    const auto tick = [&](const char *time) -> std::optional<UpdateRunParameters> {
        clock.now = at(time);
        const qsizetype before = engine.runs.size();
        mode.tick();
        if (engine.runs.size() == before)
            return std::nullopt;
        return engine.runs.last();
    };
    // A look that found nothing new; the next tick may post again.
    const auto looked = [&mode] {
        UpdateRunResult look;
        look.kind = RunKind::Push;
        mode.runFinished(look);
    };
    EXPECT_FALSE(tick("10:00:09"));

    auto look = tick("10:00:10");
    ASSERT_TRUE(look);
    EXPECT_EQ(look->kind, RunKind::Push);
    // Before the engine's first upload, changes count from the switch-on.
    EXPECT_EQ(look->planningSince, at("10:00:00"));
    looked();
    EXPECT_FALSE(tick("10:00:19"));

    // Both due at 10:01:00: the look goes first, the pull at the next tick.
    look = tick("10:01:00");
    ASSERT_TRUE(look);
    EXPECT_EQ(look->kind, RunKind::Push);
    looked();
    auto pull = tick("10:01:01");
    ASSERT_TRUE(pull);
    EXPECT_EQ(pull->kind, RunKind::Pull);

    // A pull that found the data folder held tries again at the next tick...
    UpdateRunResult deferred;
    deferred.kind = RunKind::Pull;
    deferred.outcome = RunOutcome::Deferred;
    mode.runFinished(deferred);
    pull = tick("10:01:02");
    ASSERT_TRUE(pull);
    EXPECT_EQ(pull->kind, RunKind::Pull);
    // ...and one that took place counts the next minute from its end.
    UpdateRunResult pulled;
    pulled.kind = RunKind::Pull;
    pulled.end = at("10:01:05");
    mode.runFinished(pulled);
    EXPECT_FALSE(tick("10:01:09"));
    EXPECT_EQ(mode.lastPull(), at("10:01:05"));
    EXPECT_EQ(mode.lastLook(), at("10:01:00"));

    // A full run downloads the bookings too; a simulation does not.
    UpdateRunResult simulation;
    simulation.simulation = true;
    simulation.end = at("10:01:40");
    mode.runFinished(simulation);
    EXPECT_EQ(mode.lastPull(), at("10:01:05"));
    UpdateRunResult full;
    full.end = at("10:01:50");
    mode.runFinished(full);
    EXPECT_EQ(mode.lastPull(), at("10:01:50"));
}

// A key that a file holds is read whatever its FormVersion says; the migration fills only what is
// absent.
TEST(ReactiveSettings, KeysPresentAreReadWithinTheirBoundsWhateverTheVersion) {
    const struct {
        const char *name;
        const char *version; // FormVersion in the file; null: the key absent
        const char *reactive;
        const char *delay;
        const char *pull;
        bool expectedReactive;
        int expectedDelay;
        int expectedPull;
    } cases[] = {
        {"as written", "1", "True", "45", "2", true, 45, 2},
        {"below the bounds", "1", "True", "3", "0", true, 10, 1},
        {"above the bounds", "1", "False", "900", "75", false, 600, 59},
        {"a fraction", "1", "True", "12,7", "3.9", true, 12, 3},
        {"not numbers", "1", "True", "vite", "", true, 30, 5},
        {"a version-0 file written by hand", "0", "True", "45", "2", true, 45, 2},
        {"a file before versions", nullptr, "True", "45", "2", true, 45, 2},
        {"a version-0 file without them", "0", nullptr, nullptr, nullptr, false, 30, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        if (c.version)
            ini.setValue(FormSettings::Section, QStringLiteral("FormVersion"),
                         QString::fromLatin1(c.version));
        const auto set = [&ini](const char *key, const char *value) {
            if (value)
                ini.setValue(FormSettings::Section, QString::fromLatin1(key), QString::fromLatin1(value));
        };
        set("cbxReactive_Checked", c.reactive);
        set("edtReactiveDelay_Value", c.delay);
        set("edtReactivePull_Value", c.pull);
        FormSettings form;
        form.read(ini);
        EXPECT_EQ(form.reactive, c.expectedReactive);
        EXPECT_EQ(form.reactiveDelay, c.expectedDelay);
        EXPECT_EQ(form.reactivePull, c.expectedPull);
        EXPECT_EQ(form.version, 1);
    }
    const FormSettings fresh;
    EXPECT_FALSE(fresh.reactive);
    EXPECT_EQ(fresh.reactiveDelay, 30);
    EXPECT_EQ(fresh.reactivePull, 5);
}

} // namespace
