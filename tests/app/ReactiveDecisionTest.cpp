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

FormSettings reactive(int delaySeconds = 30, int pullSeconds = 5 * 60) {
    FormSettings settings;
    settings.autoUpdate = true;
    settings.reactive = true;
    settings.reactiveDelay = delaySeconds;
    settings.reactivePullSeconds = pullSeconds;
    return settings;
}

TEST(ReactiveDecision, LooksEveryDelayAndPullsEveryInterval) {
    const FormSettings settings = reactive(30, 5 * 60);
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
    mode.holdSettings(reactive(10, 60), {});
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

// The system's clock set back one hour stopped the looks and the pulls for that hour (the
// intervals were measured on it): they keep their pace on the monotonic clock.
TEST(ReactiveMode, ClockSetBackKeepsTheLooksAndPullsOnTime) {
    velmora::test::ensureApplication();
    StillClock clock;
    RecordedRuns engine;
    RunScheduler mode(engine, {});
    mode.holdSettings(reactive(10, 60), {});
    clock.now = at("10:00:00");
    mode.setAutoUpdate(true);
    const auto tick = [&](const char *time) -> std::optional<RunKind> {
        clock.now = at(time);
        const qsizetype before = engine.runs.size();
        mode.tick();
        if (engine.runs.size() == before)
            return std::nullopt;
        UpdateRunResult result;
        result.kind = engine.runs.last().kind;
        mode.runFinished(result);
        return result.kind;
    };
    // Right after the switch-on, the clock goes back one hour: 09:00:09 is 9 s after it.
    clock.stepped = -3600 * 1000;
    EXPECT_EQ(tick("09:00:09"), std::nullopt);
    EXPECT_EQ(tick("09:00:10"), RunKind::Push);
    EXPECT_EQ(tick("09:00:19"), std::nullopt);
    EXPECT_EQ(tick("09:00:20"), RunKind::Push);
    EXPECT_EQ(tick("09:00:59"), RunKind::Push);
    EXPECT_EQ(tick("09:01:00"), RunKind::Pull); // a minute after the switch-on

    // The changes the hotel application dates on the clock set back are looked for from the
    // upload's moment on that clock: an upload at 09:01:30 (10:01:30 before the step)...
    clock.now = at("09:01:30");
    mode.tick();
    UpdateRunResult uploaded;
    uploaded.kind = RunKind::Push;
    uploaded.uploaded = at("09:01:30");
    mode.runFinished(uploaded);
    EXPECT_EQ(mode.lookSince(), at("09:01:30"));
    // ...and one made before the step, at 10:00:00, from 09:00:00 on it.
    clock.stepped = 0;
    clock.now = at("10:01:40");
    UpdateRunResult before;
    before.kind = RunKind::Push;
    before.uploaded = at("10:00:00");
    mode.runFinished(before);
    clock.stepped = -3600 * 1000;
    clock.now = at("09:01:50");
    EXPECT_EQ(mode.lookSince(), at("09:00:00"));
    EXPECT_EQ(tick("09:02:00").value_or(RunKind::Full), RunKind::Push);
    EXPECT_EQ(engine.runs.last().planningSince, at("09:00:00"));
}

// A key that a file holds is read whatever its FormVersion says; the migration fills only what is
// absent; the pull given in minutes alone gets its seconds.
TEST(ReactiveSettings, KeysPresentAreReadWithinTheirBoundsWhateverTheVersion) {
    const struct {
        const char *name;
        // The file's values; null: the key absent.
        const char *version;
        const char *reactive;
        const char *delay;
        const char *pullSeconds;
        const char *pullMinutes;
        bool expectedReactive;
        int expectedDelay;
        int expectedPullSeconds;
        // The log lines, each after "Paramètre ignoré : [Form] ", one per line of the text.
        const char *expectedLines;
    } cases[] = {
        {"as written", "2", "True", "45", "20", nullptr, true, 45, 20, ""},
        {"the shortest", "2", "True", "2", "15", nullptr, true, 2, 15, ""},
        {"below the bounds", "2", "True", "1", "14", nullptr, true, 2, 15,
         "edtReactiveDelay_Value=1 (valeur retenue : 2)\n"
         "edtReactivePullSeconds_Value=14 (valeur retenue : 15)"},
        {"above the bounds", "2", "False", "900", "3601", nullptr, false, 600, 3600,
         "edtReactiveDelay_Value=900 (valeur retenue : 600)\n"
         "edtReactivePullSeconds_Value=3601 (valeur retenue : 3600)"},
        {"a fraction", "2", "True", "12,7", "30.9", nullptr, true, 12, 30, ""},
        {"not numbers", "2", "oui", "vite", "", nullptr, false, 10, 60,
         "cbxReactive_Checked=oui (valeur retenue : False)\n"
         "edtReactiveDelay_Value=vite (valeur retenue : 10)\n"
         "edtReactivePullSeconds_Value= (valeur retenue : 60)"},
        {"a version-0 file written by hand", "0", "True", "5", nullptr, "2", true, 5, 120, ""},
        {"a file before versions", nullptr, "True", "45", nullptr, "3", true, 45, 180, ""},
        {"a version-1 file", "1", "True", "30", nullptr, "59", true, 30, 3540, ""},
        {"the minutes out of bounds", "1", "True", "30", nullptr, "0", true, 30, 60,
         "edtReactivePull_Value=0 (valeur retenue : 1)"},
        {"both keys: the seconds hold", "2", "True", "30", "20", "3", true, 30, 20, ""},
        {"a version-0 file without them", "0", nullptr, nullptr, nullptr, nullptr, false, 10, 60, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        const auto set = [&ini](const char *key, const char *value) {
            if (value)
                ini.setValue(FormSettings::Section, QString::fromLatin1(key), QString::fromLatin1(value));
        };
        set("FormVersion", c.version);
        set("cbxReactive_Checked", c.reactive);
        set("edtReactiveDelay_Value", c.delay);
        set("edtReactivePullSeconds_Value", c.pullSeconds);
        set("edtReactivePull_Value", c.pullMinutes);
        FormSettings form;
        IgnoredSettings read;
        form.read(ini, &read);
        EXPECT_EQ(form.reactive, c.expectedReactive);
        EXPECT_EQ(form.reactiveDelay, c.expectedDelay);
        EXPECT_EQ(form.reactivePullSeconds, c.expectedPullSeconds);
        EXPECT_EQ(form.version, 2);
        QStringList lines, expected;
        for (const IgnoredSetting &setting : read)
            lines << setting.logLine();
        for (const QString &line :
             QString::fromUtf8(c.expectedLines).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            expected << QStringLiteral("Paramètre ignoré : [Form] ") + line;
        EXPECT_EQ(lines, expected);
    }
    const FormSettings fresh;
    EXPECT_FALSE(fresh.reactive);
    EXPECT_EQ(fresh.reactiveDelay, 10);
    EXPECT_EQ(fresh.reactivePullSeconds, 60);
}

// The interval given in minutes is saved in seconds, and the minutes key goes.
TEST(ReactiveSettings, SavingReplacesTheMinutesBySeconds) {
    IniFile ini;
    ini.loadFromText("[Form]\ncbxReactive_Checked=True\nedtReactivePull_Value=4\nFormVersion=1\n");
    FormSettings form;
    form.read(ini);
    form.write(ini);
    EXPECT_FALSE(ini.contains(FormSettings::Section, QStringLiteral("edtReactivePull_Value")));
    EXPECT_EQ(ini.value(FormSettings::Section, QStringLiteral("edtReactivePullSeconds_Value")),
              QStringLiteral("240"));
    EXPECT_EQ(ini.value(FormSettings::Section, QStringLiteral("FormVersion")), QStringLiteral("2"));
    FormSettings again;
    again.read(ini);
    EXPECT_EQ(again.reactivePullSeconds, 240);
}

} // namespace
