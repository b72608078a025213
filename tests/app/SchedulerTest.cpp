/*
 * Checks the scheduler's pure decisions: whether a tick at a given moment starts a run, which
 * second the next run is announced for, how starting times are added and cleared, and which
 * controls each frequency mode shows. Every case passes explicit FormSettings, last activation and
 * current time, so no clock or timer takes part. Only starting times need a Scheduler kept across
 * ticks, because a time once served is not fired again; the interval cases build a fresh one each.
 */
#include "app/Scheduler.h"
#include "common/Error.h"

#include <gtest/gtest.h>
#include <optional>

using namespace velmora;

namespace {

// 2026-12-12 is a Saturday.
QDateTime at(const char *time, int day = 12) {
    // Milliseconds matter here: several cases sit a fraction of a second on either side of a
    // boundary. The day defaults to 12, a Saturday.
    return QDateTime(QDate(2026, 12, day),
                     QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss.zzz")));
}

// Automatic updates are on, and `value` is the interval in the mode's unit.
FormSettings schedule(int mode, int value = 15) {
    FormSettings settings;
    settings.frequencyMode = mode;
    settings.value = value;
    settings.autoUpdate = true;
    return settings;
}

TEST(Scheduler, MinuteAndHourIntervalsCountFromTheLastActivation) {
    const FormSettings minutes = schedule(FormSettings::Minutes, 15);
    const FormSettings hours = schedule(FormSettings::Hours, 1);
    // A run needs strictly more than the interval since the last activation: with 15 minutes from
    // 10:00:00.000, 10:15:00.000 is refused and 10:15:00.400 accepted.
    const struct {
        const char *name;
        const FormSettings &settings;
        const char *lastActivation;
        const char *now;
        bool runs;
    } cases[] = {
        {"15 min, exactly 15 min later", minutes, "10:00:00.000", "10:15:00.000", false},
        {"15 min, first tick after", minutes, "10:00:00.000", "10:15:00.400", true},
        {"counted from the end of the last run", minutes, "10:16:30.000", "10:31:29.900", false},
        {"next run just after 10:31:30", minutes, "10:16:30.000", "10:31:30.600", true},
        {"1 hour, not yet", hours, "10:16:30.000", "11:16:30.000", false},
        {"1 hour, past", hours, "10:16:30.000", "11:16:31.000", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new Scheduler per case, so nothing one case served carries into the next.
        Scheduler scheduler;
        EXPECT_EQ(scheduler.tick(c.settings, at(c.lastActivation), at(c.now)), c.runs);
    }
}

TEST(Scheduler, StartingTimesFireWithinASecondAndOnlyOnce) {
    FormSettings settings = schedule(FormSettings::StartingTimes);
    settings.startingTimes = {{"07:00", true}, {"12:00", false}, {"19:30", true}};
    const QDateTime activation = at("06:00:00.000");
    const struct {
        const char *now;
        bool runs;
    } cases[] = {
        {"06:59:59.000", false}, {"06:59:59.200", true},  {"07:00:00.999", false /* served */},
        {"12:00:00.000", false}, {"19:29:58.900", false}, {"19:30:00.999", true},
        {"19:30:01.000", false},
    };
    // One Scheduler through the cases in order: 06:59:59.200 is less than a second before 07:00
    // and serves it, so 07:00:00.999 is refused; 06:59:59.000, a full second early, and
    // 19:29:58.900 are too soon; 12:00 is unticked.
    Scheduler scheduler;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(scheduler.tick(settings, activation, at(c.now)), c.runs);
    }
    // The next day the same time fires again.
    EXPECT_TRUE(scheduler.tick(settings, activation, at("07:00:00.300", 13)));

    // A ticked time that is no time: the tick raises and starts nothing.
    settings.startingTimes = {{"25:00", true}};
    // The unreadable time raises ConversionError out of tick instead of being skipped.
    EXPECT_THROW(scheduler.tick(settings, activation, at("10:00:00.000")), ConversionError);
}

TEST(Scheduler, DayNotBeforeAndModeGateEveryRun) {
    FormSettings settings = schedule(FormSettings::Minutes, 15);
    const QDateTime activation = at("00:00:00.000");
    Scheduler scheduler;
    EXPECT_TRUE(scheduler.tick(settings, activation, at("10:00:00.000")));

    // `days` is indexed from Sunday at 0, so 6 is Saturday.
    settings.days[6] = false; // Saturday
    EXPECT_FALSE(scheduler.tick(settings, activation, at("10:00:00.000")));
    EXPECT_TRUE(scheduler.tick(settings, activation, at("10:00:00.000", 13))); // Sunday
    settings.days[6] = true;

    // The not-before moment is itself accepted: 21:41:36.000 runs, 21:41:35.900 does not.
    settings.notBeforeEnabled = true;
    settings.notBefore = QDateTime(QDate(2026, 12, 13), QTime(21, 41, 36));
    EXPECT_FALSE(scheduler.tick(settings, activation, at("10:00:00.000")));
    EXPECT_FALSE(scheduler.tick(settings, activation, at("21:41:35.900", 13)));
    EXPECT_TRUE(scheduler.tick(settings, activation, at("21:41:36.000", 13)));
    settings.notBeforeEnabled = false;

    // With no mode nothing runs, however long since the last activation.
    settings.frequencyMode = FormSettings::NoMode;
    EXPECT_FALSE(scheduler.tick(settings, activation, at("10:00:00.000")));
}

// The next run the page "État" announces: the first second a tick would accept.
TEST(Scheduler, NextRunIsTheFirstSecondATickWouldAccept) {
    // The expected values come out in whole seconds: 10:00 plus 15 minutes is announced at
    // 10:15:01, the first second strictly past the interval, and an overdue run is announced at
    // the current second, 10:05:20.300 giving 10:05:20.
    const FormSettings minutes = schedule(FormSettings::Minutes, 15);
    const FormSettings hours = schedule(FormSettings::Hours, 2);
    FormSettings noSaturday = minutes;
    noSaturday.days[6] = false;
    FormSettings notBefore = minutes;
    notBefore.notBeforeEnabled = true;
    notBefore.notBefore = at("08:00:00.000", 14);
    FormSettings times = schedule(FormSettings::StartingTimes);
    times.startingTimes = {{"07:00", true}, {"12:00", false}, {"19:30", true}};
    FormSettings timesNoSunday = times;
    timesNoSunday.days[0] = false;
    // No day ticked at all leaves no next run, so nextRun gives nullopt.
    FormSettings noDay = minutes;
    noDay.days = {};
    const struct {
        const char *name;
        const FormSettings &settings;
        const char *lastActivation;
        const char *now;
        std::optional<QDateTime> next;
    } cases[] = {
        {"15 min after the activation", minutes, "10:00:00.000", "10:05:00.000", at("10:15:01.000")},
        {"overdue: now", minutes, "09:00:00.000", "10:05:20.300", at("10:05:20.000")},
        {"2 hours", hours, "10:16:30.000", "10:20:00.000", at("12:16:31.000")},
        {"Saturday not ticked: Sunday's first second", noSaturday, "23:40:00.000", "23:45:00.000",
         at("00:00:00.000", 13)},
        {"not before Monday 8:00", notBefore, "10:00:00.000", "10:05:00.000", at("08:00:00.000", 14)},
        {"the next ticked time today", times, "01:00:00.000", "10:00:00.000", at("19:30:00.000")},
        {"tomorrow's first ticked time", times, "01:00:00.000", "20:00:00.000", at("07:00:00.000", 13)},
        {"Sunday not ticked", timesNoSunday, "01:00:00.000", "20:00:00.000", at("07:00:00.000", 14)},
        {"no mode", schedule(FormSettings::NoMode), "01:00:00.000", "20:00:00.000", std::nullopt},
        {"no day ticked", noDay, "10:00:00.000", "10:05:00.000", std::nullopt},
    };
    // nextRun is static and keeps nothing between cases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Scheduler::nextRun(c.settings, at(c.lastActivation), at(c.now)), c.next);
    }
}

TEST(Scheduler, AddingAndClearingStartingTimes) {
    // The cases run in order against this one list, and each accepted time is inserted in order.
    QList<StartingTime> times{{"08:00", true}, {"23:55", true}};
    const struct {
        QTime time;
        QString refusal;
    } cases[] = {
        {QTime(8, 10), QStringLiteral("Minimum 15 minutes entre 2 mises à jour.")},
        {QTime(8, 0), QStringLiteral("Cette heure est déjà saisie.")},
        {QTime(8, 0, 29), QStringLiteral("Cette heure est déjà saisie.")}, // rounded to the minute
        {QTime(7, 45, 31), QStringLiteral("Minimum 15 minutes entre 2 mises à jour.")},
        {QTime(8, 15), QString()},
        {QTime(0, 5), QString()}, // 1430 minutes from 23:55: no wrap at midnight
    };
    // Times are rounded to the nearest minute before checking: 08:00:29 becomes 08:00, a
    // duplicate, and 07:45:31 becomes 07:46, only 14 minutes before 08:00, while 07:45 would have
    // been exactly 15. The gap is measured within the day, so 00:05 is 1430 minutes from 23:55,
    // not 10.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time.toString().toStdString());
        EXPECT_EQ(Scheduler::addStartingTime(times, c.time), c.refusal);
    }
    EXPECT_EQ(times,
              (QList<StartingTime>{{"00:05", true}, {"08:00", true}, {"08:15", true}, {"23:55", true}}));

    // After the additions, indexes 1 and 3 hold 08:00 and 23:55.
    times[1].checked = false;
    times[3].checked = false;
    Scheduler::clearUncheckedTimes(times);
    EXPECT_EQ(times, (QList<StartingTime>{{"00:05", true}, {"08:15", true}}));

    // Twenty items, some unticked: a twenty-first is refused.
    QList<StartingTime> full;
    // The limit of twenty counts unticked items too.
    for (int i = 0; i < 20; ++i)
        full.append({Scheduler::FormatStartingTime(QTime(i, 0)), i % 2 == 0});
    EXPECT_EQ(Scheduler::addStartingTime(full, QTime(22, 30)),
              QStringLiteral("Impossible de plannifier plus de 20 mises à jour."));
    EXPECT_EQ(full.size(), 20);
}

TEST(Scheduler, FrequencyControlsPerMode) {
    // applyTo's second argument says the mode changed: then the value is reset to the mode's
    // default, otherwise only brought within its bounds (5 minutes rises to 15, 40 hours falls to
    // 23).
    const FrequencyControls minutes = Scheduler::UpdateFrequencyControls(FormSettings::Minutes);
    EXPECT_EQ(minutes.label, QStringLiteral("Minutes"));
    EXPECT_TRUE(minutes.valueVisible);
    EXPECT_FALSE(minutes.startingTimesVisible);
    EXPECT_EQ(minutes.applyTo(40, true), 15);  // a change of mode resets
    EXPECT_EQ(minutes.applyTo(40, false), 40); // restoring the settings keeps the value
    EXPECT_EQ(minutes.applyTo(5, false), 15);  // the bounds bring it in

    const FrequencyControls hours = Scheduler::UpdateFrequencyControls(FormSettings::Hours);
    EXPECT_EQ(hours.label, QStringLiteral("Heures"));
    EXPECT_EQ(hours.applyTo(40, false), 23);
    EXPECT_EQ(hours.applyTo(40, true), 1);

    const FrequencyControls times = Scheduler::UpdateFrequencyControls(FormSettings::StartingTimes);
    EXPECT_EQ(times.label, QStringLiteral("Heures de lancement"));
    EXPECT_FALSE(times.valueVisible);
    EXPECT_TRUE(times.startingTimesVisible);
    EXPECT_TRUE(times.resetStartingTime);

    // NoMode leaves the controls as they are.
    EXPECT_FALSE(Scheduler::UpdateFrequencyControls(FormSettings::NoMode).changes);

    // The unreadable hour part yields 0, so "7x:3" parses to 00:03; formatting pads both parts to
    // two digits.
    EXPECT_EQ(Scheduler::ParseStartingTime(QStringLiteral("7x:3")), QTime(0, 3));
    EXPECT_EQ(Scheduler::FormatStartingTime(QTime(7, 5)), QStringLiteral("07:05"));
}

} // namespace
