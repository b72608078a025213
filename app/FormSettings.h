#pragma once

#include "common/SettingsTable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <array>

namespace velmora {

class IniFile;

// One starting time of the "once a day" mode: its "hh:mm" text and whether it is active.
struct StartingTime {
    QString time;
    bool checked = true;

    bool operator==(const StartingTime &) const = default;
};

// The window's schedule settings, shared by every hotel database of the installation: the
// section "Form" of "VelmoraTarvix.ini" and its two list sections. The tray window binds its
// controls to this structure and the headless runner schedules from it, so both front ends
// read and write one layout.
//
//   [Form]                          cmbFrequency_ItemIndex, cbxSunday_Checked .. cbxSaturday_Checked,
//                                   cbxNotBefore_Checked, edtNotBefore_Date, actState_Checked,
//                                   edtValue_Value, cbxReactive_Checked, edtReactiveDelay_Value,
//                                   edtReactivePullSeconds_Value, FormVersion
//   [Form.edtStartingTimes_Items]   Count (only when not empty), Item0, Item1, ... ("hh:mm")
//   [Form.edtStartingTimes_Ckecked] Checked0, Checked1, ... (1 ticked, 0 not); rewritten on each save
struct FormSettings {
    static inline const QString Section = QStringLiteral("Form");
    static inline const QString StartingTimesKey = QStringLiteral("edtStartingTimes_Items");
    static inline const QString StartingTimesSection = QStringLiteral("Form.edtStartingTimes_Items");
    // Spelled so in every installation's file.
    static inline const QString CheckedSection = QStringLiteral("Form.edtStartingTimes_Ckecked");

    enum Mode { NoMode = -1, Minutes = 0, Hours = 1, StartingTimes = 2 };
    // The layout this program writes ("FormVersion"). A file of an earlier version is brought to
    // it by the migration steps of `read`, which only fill the keys it lacks: a key that a file
    // holds is read whatever its version says.
    // Version 1 brought the reactive mode's keys; version 2 counts the pull in seconds
    // (edtReactivePullSeconds_Value instead of edtReactivePull_Value, in minutes).
    static constexpr int Version = 2;

    // The keys of the "Form" section, each with its field and its default: the one list that
    // drives reading, writing and a fresh installation's values.
    static const SettingsTable<FormSettings> &keys();

    // A fresh installation: no mode, automatic updates off, every day ticked, an interval of 15,
    // "Pas avant le" off with today's date at the picker's design time of day (21:41:36).
    FormSettings();

    int frequencyMode = NoMode;        // cmbFrequency.ItemIndex
    int value = 15;                    // edtValue: minutes or hours, as the mode says
    std::array<bool, 7> days{};        // Sunday .. Saturday
    bool notBeforeEnabled = false;     // cbxNotBefore
    QDateTime notBefore;               // edtNotBefore: a full date-time
    bool autoUpdate = false;           // actState: automatic updates on
    QList<StartingTime> startingTimes; // kept sorted as text (chronological for hh:mm)
    // The reactive mode, beside the schedule: while automatic updates are on, a look at the
    // planning every `reactiveDelay` seconds pushes the availabilities when it changed, and the
    // bookings are downloaded every `reactivePullSeconds` seconds.
    bool reactive = false;        // cbxReactive: "Envoi immédiat des modifications de planning"
    int reactiveDelay = 10;       // edtReactiveDelay: seconds between two looks, 2 to 600
    int reactivePullSeconds = 60; // edtReactivePullSeconds: seconds between two downloads, 15 to 3600
    int version = Version;        // FormVersion: always Version once read

    static const QTime NotBeforeDesignTime; // 21:41:36
    static constexpr int MinimumReactiveDelay = 2;
    static constexpr int MaximumReactiveDelay = 600;
    static constexpr int MinimumReactivePull = 15; // seconds
    static constexpr int MaximumReactivePull = 3600;

    // Reads the sections; a key that is absent keeps the value this object holds. A stored
    // interval with a fraction is taken without it. Starting times are ticked exactly when their
    // "Checked" + position value is 1. A file of an earlier layout is migrated: a file that gives
    // the pull in minutes only (edtReactivePull_Value, 1 to 60) gets them in seconds. The values
    // of "Form" that could not be used as written are appended to `ignored`, when given.
    void read(const IniFile &ini, IgnoredSettings *ignored = nullptr);
    // Writes the sections (the checked section is erased first) into `ini`; nothing is saved.
    // The pull in minutes is no longer written: its value lives in the seconds key.
    void write(IniFile &ini) const;

    // Whether the day of the week of `date` is ticked.
    bool isDayActive(const QDate &date) const;
    // Sorts the starting times as text; stable, so equal texts keep their order.
    void sortStartingTimes();

    bool operator==(const FormSettings &) const = default;
};

} // namespace velmora
