#pragma once

#include "app/FormSettings.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

namespace velmora {

// How the "Fréquence" group looks for a mode; the window applies it to its controls.
struct FrequencyControls {
    bool changes = false;      // false for "no mode": the controls stay as they are
    QString label;             // "Minutes", "Heures" or "Heures de lancement"
    bool valueVisible = false; // edtValue
    int minimum = 1;           // bounds of edtValue
    int maximum = 60;
    int resetValue = 0;                // edtValue after a change of mode (reset)
    bool startingTimesVisible = false; // edtStarting, btnAdd, btnClear, edtStartingTimes
    bool resetStartingTime = false;    // edtStarting back to 00:00

    // The interval once the bounds apply, reset or not.
    int applyTo(int value, bool reset) const;
};

// The scheduler's decision, free of timers and widgets: the RunScheduler's one-second clock asks
// `tick` whether to start a scheduled run. The tests, in order: the
// day of the week, "Pas avant le" (a full date-time), then the frequency:
//   - minutes / hours: strictly more than N minutes / hours since `lastActivation` (the moment
//     automatic updates were last switched on, which every run that began with them on moves to
//     its end);
//   - starting times: a ticked time within one second of the time of day, either way
//     (milliseconds included, no wrap at midnight);
//   - no mode: never.
//
// A starting time fires once per day: the scheduler remembers the last (date, time) it fired
// for and refuses that pair again, so a run that ends within the same second does not start a
// second run at the next tick.
class Scheduler {
public:
    static constexpr int MaximumStartingTimes = 20;
    static constexpr int MinimumMinutesApart = 15;

    // True when this tick starts a scheduled run. Raises ConversionError for a ticked starting
    // time that is not a valid time (a hand-edited file), as the tick reaches it.
    bool tick(const FormSettings &settings, const QDateTime &lastActivation, const QDateTime &now);
    // The first two tests of a tick, which the reactive mode shares: the day of `now` is ticked
    // and, when "Pas avant le" is ticked, `now` is not before its date-time.
    static bool dayAndNotBeforePass(const FormSettings &settings, const QDateTime &now);
    // When the next scheduled run starts, if the settings stay as they are and automatic
    // updates stay on (switched on at `lastActivation`): the first second at or after `now`
    // (minutes and hours: after the interval has elapsed) that `tick` would accept, looking a
    // week ahead. None in "no mode" or when no ticked day or starting time falls in that week.
    // A starting time that does not read is passed over.
    static std::optional<QDateTime> nextRun(const FormSettings &settings, const QDateTime &lastActivation,
                                            const QDateTime &now);
    // Forgets the starting time already served.
    void reset();

    // "%.2d:%.2d".
    static QString FormatStartingTime(const QTime &time);
    // Hours from characters 1-2, minutes from 4-5, each 0 when not a number, seconds 0; raises
    // ConversionError when that is not a valid time of day.
    static QTime ParseStartingTime(const QString &text);

    // The frequency group for a mode (FormSettings::Mode).
    static FrequencyControls UpdateFrequencyControls(int mode);

    // "Ajouter": adds `time` as "hh:mm", ticked, in its sorted place. Returns the refusal shown
    // in an error box, the list unchanged:
    // "Impossible de plannifier plus de 20 mises à jour." (20 items, ticked or not),
    // "Cette heure est déjà saisie." (0 minutes apart, rounded to the nearest minute),
    // "Minimum 15 minutes entre 2 mises à jour." (less than 15 minutes from an item, within the
    // day: 00:05 and 23:55 are 1430 minutes apart); empty when added.
    static QString addStartingTime(QList<StartingTime> &times, const QTime &time);
    // "Effacer": removes the unticked items.
    static void clearUncheckedTimes(QList<StartingTime> &times);

private:
    QDate m_firedDate;
    QString m_firedTime;
};

} // namespace velmora
