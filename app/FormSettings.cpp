#include "app/FormSettings.h"

#include "app/Scheduler.h"
#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/SettingsTable.h"

#include <algorithm>
#include <climits>

namespace velmora {

namespace {

const QString PullSecondsKey = QStringLiteral("edtReactivePullSeconds_Value");
// Version 1's pull, in minutes: read from a file that lacks the seconds key, never written.
const QString PullMinutesKey = QStringLiteral("edtReactivePull_Value");

struct PullMinutes {
    int minutes = 1;
};

const SettingsTable<PullMinutes> &pullMinutesKeys() {
    static const SettingsTable<PullMinutes> table{spinKey<PullMinutes>(
        PullMinutesKey, member(&PullMinutes::minutes), 1, 1, FormSettings::MaximumReactivePull / 60)};
    return table;
}

// The keys that `names` lists and the file lacks get their default.
void fillAbsent(const SettingsView &form, FormSettings &settings, const QStringList &names) {
    for (const SettingKey<FormSettings> &entry : FormSettings::keys())
        if (names.contains(entry.key) && !form.contains(entry.key))
            entry.setDefault(settings);
}

// Files written by an earlier layout. A step only fills what the file lacks: a key written by
// hand before the program knew it (as the manual tells) is honoured like any other.
void migrate(int fromVersion, const SettingsView &form, FormSettings &settings, IgnoredSettings *ignored) {
    if (fromVersion < 1)
        fillAbsent(form, settings,
                   {QStringLiteral("cbxReactive_Checked"), QStringLiteral("edtReactiveDelay_Value")});
    // The pull in minutes, whatever the file's version: it was the only key the manual named.
    if (!form.contains(PullSecondsKey) && form.contains(PullMinutesKey)) {
        PullMinutes pull;
        readSettings(pullMinutesKeys(), form, pull, ignored);
        settings.reactivePullSeconds = pull.minutes * 60;
    } else if (fromVersion < 2) {
        fillAbsent(form, settings, {PullSecondsKey});
    }
}

} // namespace

const QTime FormSettings::NotBeforeDesignTime{21, 41, 36};

const SettingsTable<FormSettings> &FormSettings::keys() {
    static const SettingsTable<FormSettings> table = [] {
        using S = FormSettings;
        // The list's position: anything but one of its items selects none.
        SettingsTable<S> keys{integerKey<S>(QStringLiteral("cmbFrequency_ItemIndex"),
                                            member(&S::frequencyMode), int(NoMode), int(NoMode),
                                            int(StartingTimes))};
        const char *const dayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
        for (int day = 0; day < 7; ++day)
            keys.push_back(boolKey<S>(
                QStringLiteral("cbx%1_Checked").arg(QLatin1String(dayNames[day])),
                [day](auto &s) -> auto & { return s.days[day]; }, true));
        keys.push_back(
            boolKey<S>(QStringLiteral("cbxNotBefore_Checked"), member(&S::notBeforeEnabled), false));
        keys.push_back(dateTimeKey<S>(QStringLiteral("edtNotBefore_Date"), member(&S::notBefore),
                                      [] { return QDateTime(currentDate(), NotBeforeDesignTime); }));
        keys.push_back(boolKey<S>(QStringLiteral("actState_Checked"), member(&S::autoUpdate), false));
        keys.push_back(spinKey<S>(QStringLiteral("edtValue_Value"), member(&S::value), 15, INT_MIN, INT_MAX,
                                  OutOfBounds::Keep));
        keys.push_back(boolKey<S>(QStringLiteral("cbxReactive_Checked"), member(&S::reactive), false));
        keys.push_back(spinKey<S>(QStringLiteral("edtReactiveDelay_Value"), member(&S::reactiveDelay), 10,
                                  MinimumReactiveDelay, MaximumReactiveDelay));
        keys.push_back(spinKey<S>(PullSecondsKey, member(&S::reactivePullSeconds), 60, MinimumReactivePull,
                                  MaximumReactivePull));
        keys.push_back(integerKey<S>(QStringLiteral("FormVersion"), member(&S::version), Version));
        return keys;
    }();
    return table;
}

FormSettings::FormSettings() {
    applyDefaults(keys(), *this);
}

void FormSettings::read(const IniFile &ini, IgnoredSettings *ignored) {
    const SettingsView form(ini, Section);
    // A file without the key was written before versions were kept: version 0.
    const int fileVersion = form.readInteger(QStringLiteral("FormVersion"), 0);
    readSettings(keys(), form, *this, ignored);
    migrate(fileVersion, form, *this, ignored);
    version = Version;

    const QStringList items = form.readList(StartingTimesKey, Scheduler::MaximumStartingTimes);
    const SettingsView checks(ini, CheckedSection);
    startingTimes.clear();
    for (int i = 0; i < items.size(); ++i)
        startingTimes.append({items[i], checks.readInteger(QStringLiteral("Checked%1").arg(i), 0) == 1});
}

void FormSettings::write(IniFile &ini) const {
    SettingsSection form(ini, Section);
    writeSettings(keys(), form, *this);
    ini.removeKey(Section, PullMinutesKey);

    QStringList items;
    for (const StartingTime &item : startingTimes)
        items << item.time;
    form.writeList(StartingTimesKey, items);

    // Rewritten whole on every save: positions of removed items must not linger.
    if (startingTimes.isEmpty()) {
        ini.eraseSection(CheckedSection);
        return;
    }
    ini.clearSection(CheckedSection);
    SettingsSection checks(ini, CheckedSection);
    for (int i = 0; i < startingTimes.size(); ++i)
        checks.writeInteger(QStringLiteral("Checked%1").arg(i), startingTimes[i].checked ? 1 : 0);
}

bool FormSettings::isDayActive(const QDate &date) const {
    return days[date.dayOfWeek() % 7]; // Qt: Monday 1 .. Sunday 7
}

void FormSettings::sortStartingTimes() {
    std::stable_sort(startingTimes.begin(), startingTimes.end(),
                     [](const StartingTime &a, const StartingTime &b) { return a.time < b.time; });
}

} // namespace velmora
