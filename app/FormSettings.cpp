#include "app/FormSettings.h"

#include "common/Clock.h"
#include "common/IniFile.h"

#include <algorithm>

namespace velmora {

namespace {

const QString DayKeys[7] = {QStringLiteral("cbxSunday_Checked"),   QStringLiteral("cbxMonday_Checked"),
                            QStringLiteral("cbxTuesday_Checked"),  QStringLiteral("cbxWednesday_Checked"),
                            QStringLiteral("cbxThursday_Checked"), QStringLiteral("cbxFriday_Checked"),
                            QStringLiteral("cbxSaturday_Checked")};

// Spin-edit values may hold a fraction in a file written elsewhere: it is dropped.
int readWholeNumber(const SettingsSection &section, const QString &key, int defaultValue) {
    QString text = section.readString(key).trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || value < -2147483648.0 || value > 2147483647.0)
        return defaultValue;
    return static_cast<int>(value);
}

} // namespace

const QTime FormSettings::NotBeforeDesignTime{21, 41, 36};

FormSettings::FormSettings()
    : notBefore(currentDate(), NotBeforeDesignTime) {
    days.fill(true);
}

void FormSettings::read(const IniFile &ini) {
    IniFile &file = const_cast<IniFile &>(ini); // SettingsSection only reads here
    SettingsSection form(file, Section);
    frequencyMode = form.readInteger(QStringLiteral("cmbFrequency_ItemIndex"), frequencyMode);
    if (frequencyMode < NoMode || frequencyMode > StartingTimes)
        frequencyMode = NoMode;
    for (int day = 0; day < 7; ++day)
        days[day] = form.readBool(DayKeys[day], days[day]);
    notBeforeEnabled = form.readBool(QStringLiteral("cbxNotBefore_Checked"), notBeforeEnabled);
    notBefore = form.readDateTime(QStringLiteral("edtNotBefore_Date"), notBefore);
    autoUpdate = form.readBool(QStringLiteral("actState_Checked"), autoUpdate);
    value = readWholeNumber(form, QStringLiteral("edtValue_Value"), value);

    const QStringList items = form.readList(StartingTimesKey);
    const SettingsSection checks(file, CheckedSection);
    startingTimes.clear();
    for (int i = 0; i < items.size(); ++i)
        startingTimes.append({items[i], checks.readInteger(QStringLiteral("Checked%1").arg(i), 0) == 1});
}

void FormSettings::write(IniFile &ini) const {
    SettingsSection form(ini, Section);
    form.writeInteger(QStringLiteral("cmbFrequency_ItemIndex"), frequencyMode);
    for (int day = 0; day < 7; ++day)
        form.writeBool(DayKeys[day], days[day]);
    form.writeBool(QStringLiteral("cbxNotBefore_Checked"), notBeforeEnabled);
    form.writeDateTime(QStringLiteral("edtNotBefore_Date"), notBefore);
    form.writeBool(QStringLiteral("actState_Checked"), autoUpdate);
    form.writeInteger(QStringLiteral("edtValue_Value"), value);
    form.writeInteger(QStringLiteral("FormVersion"), 0);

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
