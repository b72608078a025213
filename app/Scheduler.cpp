/*
 * Holds the scheduled-run decision and the helpers behind the "Fréquence" group. `tick` first
 * applies the day and "Pas avant le" tests, then the mode's own test. In starting-times mode it
 * records the (date, time) it fired for in m_firedDate/m_firedTime, which `reset` clears.
 * `nextRun` holds no state: it searches second by second up to eight days ahead for what `tick`
 * would accept. The static helpers format, parse, add and clear the "hh:mm" starting times that
 * `tick` and `nextRun` read.
 */
#include "app/Scheduler.h"

#include "common/Error.h"

#include <cstdlib>

namespace velmora {

namespace {

constexpr qint64 MillisecondsPerMinute = 60 * 1000;

// A decimal integer, 0 for anything that is not one.
int numberOrZero(const QString &text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Strictly greater: with 15 minutes and activation at 10:00:00.000, 10:15:00.000 gives 900000,
// which is not above 900000, so it is false; 10:15:00.001 is true.
bool intervalElapsed(const QDateTime &lastActivation, const QDateTime &now, qint64 intervalMs) {
    if (!lastActivation.isValid())
        return true; // never switched on: as far back as can be
    return lastActivation.msecsTo(now) > intervalMs;
}

} // namespace

// Minutes mode (15 to 59): 5 becomes 15 and 90 becomes 59; with reset, any value becomes 15. In
// starting-times mode, where the value is hidden, the value comes back unchanged.
int FrequencyControls::applyTo(int value, bool reset) const {
    if (!changes || !valueVisible)
        return value;
    if (reset)
        value = resetValue;
    return std::clamp(value, minimum, maximum);
}

// Seconds are dropped and both parts are zero-padded, so 9:05:40 gives "09:05".
QString Scheduler::FormatStartingTime(const QTime &time) {
    return QString::asprintf("%.2d:%.2d", time.hour(), time.minute());
}

QTime Scheduler::ParseStartingTime(const QString &text) {
    // The positions are fixed: "8:30" reads hours from "8:" (not a number, so 0) and minutes from
    // "0", giving 00:00 without an error; "25:00" gives hour 25, an invalid time, so it raises.
    const QTime time(numberOrZero(text.mid(0, 2)), numberOrZero(text.mid(3, 2)), 0);
    if (!time.isValid())
        throw ConversionError(QStringLiteral("'%1' n'est pas une heure correcte").arg(text));
    return time;
}

void Scheduler::reset() {
    m_firedDate = QDate();
    m_firedTime.clear();
}

bool Scheduler::dayAndNotBeforePass(const FormSettings &settings, const QDateTime &now) {
    if (!settings.isDayActive(now.date()))
        return false;
    return !(settings.notBeforeEnabled && now < settings.notBefore);
}

bool Scheduler::tick(const FormSettings &settings, const QDateTime &lastActivation, const QDateTime &now) {
    if (!dayAndNotBeforePass(settings, now))
        return false;

    switch (settings.frequencyMode) {
    case FormSettings::Minutes:
        // The interval is multiplied in 64 bits, from the value taken as minutes.
        return intervalElapsed(lastActivation, now, qint64(settings.value) * MillisecondsPerMinute);
    case FormSettings::Hours:
        return intervalElapsed(lastActivation, now, qint64(settings.value) * 60 * MillisecondsPerMinute);
    case FormSettings::StartingTimes: {
        // Milliseconds since midnight, compared with each ticked time without wrapping across
        // days.
        const int timeOfDay = now.time().msecsSinceStartOfDay();
        for (const StartingTime &item : settings.startingTimes) {
            if (!item.checked)
                continue;
            const int start = ParseStartingTime(item.time).msecsSinceStartOfDay();
            // A window of just under a second each way: 08:00 is accepted from 07:59:59.001 to
            // 08:00:00.999. A bad ticked time raises only if no earlier item fired first.
            if (std::abs(timeOfDay - start) >= 1000)
                continue;
            // Served already today: a run shorter than a second must not start a second one.
            if (m_firedDate == now.date() && m_firedTime == item.time)
                continue;
            // Recorded before returning, so later ticks in the same window skip this pair until
            // the date changes or `reset` clears it.
            m_firedDate = now.date();
            m_firedTime = item.time;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

std::optional<QDateTime> Scheduler::nextRun(const FormSettings &settings, const QDateTime &lastActivation,
                                            const QDateTime &now) {
    // Truncated to the whole second, so every candidate it yields has zero milliseconds.
    const QDateTime from = now.addMSecs(-now.time().msec());
    const QDateTime horizon = from.addDays(8);
    // The first moment from `earliest` on whose day is ticked and which is not before "Pas avant le".
    const auto allowed = [&](QDateTime earliest) -> std::optional<QDateTime> {
        if (settings.notBeforeEnabled && earliest < settings.notBefore)
            earliest = settings.notBefore;
        for (int day = 0; day < 8 && earliest < horizon; ++day) {
            if (settings.isDayActive(earliest.date()))
                return earliest;
            earliest = earliest.date().addDays(1).startOfDay();
        }
        return std::nullopt;
    };
    switch (settings.frequencyMode) {
    case FormSettings::Minutes:
    case FormSettings::Hours: {
        const qint64 minutes =
            qint64(settings.value) * (settings.frequencyMode == FormSettings::Hours ? 60 : 1);
        // The tick runs once the interval is strictly exceeded: the second after it.
        QDateTime due = lastActivation.isValid() ? lastActivation.addSecs(minutes * 60 + 1) : from;
        due = due.addMSecs(-due.time().msec());
        return allowed(due < from ? from : due);
    }
    case FormSettings::StartingTimes: {
        std::optional<QDateTime> first;
        for (int day = 0; day < 8; ++day) {
            const QDate date = from.date().addDays(day);
            for (const StartingTime &item : settings.startingTimes) {
                if (!item.checked)
                    continue;
                QTime time;
                try {
                    time = ParseStartingTime(item.time);
                } catch (const ConversionError &) {
                    continue;
                }
                const QDateTime at(date, time);
                // Items need not be in time order, so the earliest valid one on the day is kept
                // across the whole list.
                if (at < from || (first && at >= *first))
                    continue;
                if (settings.isDayActive(date) && !(settings.notBeforeEnabled && at < settings.notBefore))
                    first = at;
            }
            // The first day with any accepted time wins; later days are not looked at.
            if (first)
                return first;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

FrequencyControls Scheduler::UpdateFrequencyControls(int mode) {
    FrequencyControls controls;
    switch (mode) {
    case FormSettings::Minutes:
        // In field order: changes, label, value shown, minimum, maximum, reset value, starting
        // times shown, reset of the starting time.
        controls = {true, QStringLiteral("Minutes"), true, 15, 59, 15, false, false};
        break;
    case FormSettings::Hours:
        controls = {true, QStringLiteral("Heures"), true, 1, 23, 1, false, false};
        break;
    case FormSettings::StartingTimes:
        controls = {true, QStringLiteral("Heures de lancement"), false, 1, 60, 0, true, true};
        break;
    default:
        break; // the design state stays: value shown with bounds 1 to 60, starting times hidden
    }
    return controls;
}

QString Scheduler::addStartingTime(QList<StartingTime> &times, const QTime &time) {
    if (times.size() >= MaximumStartingTimes)
        return QStringLiteral("Impossible de plannifier plus de 20 mises à jour.");
    for (const StartingTime &item : times) {
        // Within the day, no wrap at midnight: 23:55 and 00:05 are 1430 minutes apart.
        const int apartMs =
            std::abs(time.msecsSinceStartOfDay() - ParseStartingTime(item.time).msecsSinceStartOfDay());
        // Traced: 10:00 against 10:14:40 is 880000 ms, and (880000 + 30000) / 60000 = 15, so it is
        // accepted; 10:00:20 rounds to 0 and counts as already entered.
        const int apart = (apartMs + 30000) / 60000; // to the nearest minute
        if (apart == 0)
            return QStringLiteral("Cette heure est déjà saisie.");
        if (apart < MinimumMinutesApart)
            return QStringLiteral("Minimum 15 minutes entre 2 mises à jour.");
    }
    const StartingTime added{FormatStartingTime(time), true};
    // The zero-padded "hh:mm" strings sort the same way as the times, so string order gives time
    // order.
    auto place =
        std::upper_bound(times.begin(), times.end(), added,
                         [](const StartingTime &a, const StartingTime &b) { return a.time < b.time; });
    times.insert(place, added);
    return {};
}

void Scheduler::clearUncheckedTimes(QList<StartingTime> &times) {
    // Ticked items keep their relative order.
    times.removeIf([](const StartingTime &item) { return !item.checked; });
}

} // namespace velmora
