/*
 * Tests that settings are read from an INI file into the settings objects, written back and read
 * again, and that values which cannot be used are reported. Data goes from an IniFile, loaded from
 * text or from disk, into FormSettings, ModuleSettings, DataModuleSettings and the channel key
 * tables. Each object writes into an IniFile, SaveFormStorage stores it on disk, and the result is
 * compared with reference fixtures under tests/app/data or read back and compared field by field.
 * The IgnoredSettings tests collect the "Paramètre ignoré" lines from the same reads as the start
 * makes, in the same order. The engine test sets VELMORA_DATA_DIR and calls
 * resetDataFolderForTesting after setting it and again after unsetting it.
 */
#include "SchedulerFakes.h"
#include "ShellTestSetup.h"
#include "app/Engine.h"
#include "app/FormSettings.h"
#include "app/ModuleSettings.h"
#include "app/Scheduler.h"
#include "app/StartupSequence.h"
#include "channels/DataModuleSettings.h"
#include "common/DataFolder.h"
#include "common/IniFile.h"
#include "common/SaveFormStorage.h"
#include "support/TestApplication.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Returns the file as UTF-8 lines with CR stripped and trailing empty lines dropped, so CRLF and
// LF files compare equal. A file that does not open gives one "<missing path>" line, so the
// comparison fails and shows the path instead of comparing two empty lists.
QStringList fileLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing %1>").arg(path)};
    // Splitting on '\n' leaves a '\r' on every CRLF line and one empty entry after a final
    // newline. For example "a\r\nb\r\n" splits into "a\r", "b\r", "" and ends as "a", "b".
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// An IniFile with no keys leaves every field at its default: all seven days ticked, no starting
// times, and notBefore's time fixed.
TEST(Settings, FirstStartWithAnEmptyFile) {
    IniFile empty;
    FormSettings form;
    form.read(empty);
    EXPECT_EQ(form.frequencyMode, FormSettings::NoMode);
    EXPECT_FALSE(form.autoUpdate);
    EXPECT_FALSE(form.notBeforeEnabled);
    EXPECT_EQ(form.notBefore.time(), QTime(21, 41, 36));
    for (bool day : form.days)
        EXPECT_TRUE(day);
    EXPECT_TRUE(form.startingTimes.isEmpty());

    ModuleSettings modules;
    // An empty database name reads the plain "FormModules" section, as the next test's section()
    // checks show.
    modules.read(empty, QString());
    EXPECT_EQ(modules.channel(AvailProId).roomTypeText, QStringLiteral("Type2"));
    // roomTypeNumber follows the text: "Type2" gives 2 and "Type1" gives 1.
    EXPECT_EQ(modules.channel(AvailProId).roomTypeNumber(), 2);
    EXPECT_EQ(modules.channel(ChamonixResaId).roomTypeText, QStringLiteral("Type1"));
    EXPECT_EQ(modules.channel(ChamonixResaId).roomTypeNumber(), 1);
    EXPECT_FALSE(modules.channel(AvailProId).visible || modules.channel(ChamonixResaId).visible);
    EXPECT_FALSE(modules.channel(AvailProId).checked || modules.channel(ChamonixResaId).checked);
    EXPECT_EQ(modules.channel(AvailProId).dayCount, 1);
    EXPECT_EQ(modules.purgeSejourInternetDays, 90);
}

TEST(Settings, EachDatabaseKeepsItsOwnChannelSection) {
    IniFile ini;
    // Each database name has its own FormModules section, and CRLF line ends are accepted by
    // loadFromText.
    ini.loadFromText(
        "[FormModules]\r\ncbxAvailProTypeChambre_Text=Type3\r\nedtAvailProNbJour_Value=12\r\n"
        "[FormModules_H12]\r\ncbxAvailProTypeChambre_Text=Type1\r\nedtAvailProNbJour_Value=400.7\r\n"
        "edtPurgeSejourInternet_Value=5\r\ncbxChamonixResaTypeChambre_Text=Chambre\r\n");
    ModuleSettings plain, h12;
    plain.read(ini, QString());
    h12.read(ini, QStringLiteral("H12"));
    EXPECT_EQ(ModuleSettings::section(QString()), QStringLiteral("FormModules"));
    EXPECT_EQ(ModuleSettings::section(QStringLiteral("H12")), QStringLiteral("FormModules_H12"));
    EXPECT_EQ(plain.channel(AvailProId).roomTypeNumber(), 3);
    EXPECT_EQ(plain.channel(AvailProId).dayCount, 12);
    EXPECT_EQ(h12.channel(AvailProId).roomTypeNumber(), 1);
    // "400.7" is cut to 400, not rounded to 401.
    EXPECT_EQ(h12.channel(AvailProId).dayCount, 400);           // fraction dropped
    // 5 is below the range 15..180 and is raised to its lower bound.
    EXPECT_EQ(h12.purgeSejourInternetDays, 15);                 // brought into 15..180
    // "Chambre" is none of the room-type items, so roomTypeNumber is 0.
    EXPECT_EQ(h12.channel(ChamonixResaId).roomTypeNumber(), 0); // not an item: no selection

    // An active channel without a room type gets the first one; an inactive one is unticked.
    h12.channel(ChamonixResaId).checked = true;
    h12.channel(AvailProId).checked = true;
    // ChamonixResa is active with no room type, so it becomes visible, stays ticked and gets
    // "Type1". AvailPro is inactive, so it is hidden and unticked even though it was ticked just
    // above.
    h12.UpdateModulesVisibility({{ChamonixResaId, true}, {AvailProId, false}});
    EXPECT_TRUE(h12.channel(ChamonixResaId).visible);
    EXPECT_TRUE(h12.channel(ChamonixResaId).checked);
    EXPECT_EQ(h12.channel(ChamonixResaId).roomTypeText, QStringLiteral("Type1"));
    EXPECT_FALSE(h12.channel(AvailProId).visible);
    EXPECT_FALSE(h12.channel(AvailProId).checked);
    EXPECT_EQ(h12.channel(AvailProId).roomTypeText, QStringLiteral("Type1")); // kept for a later activation

    // More than 365 days is always optimised.
    EXPECT_TRUE(h12.channel(AvailProId).enforceOptimised());
    EXPECT_TRUE(h12.channel(AvailProId).optimised);
    // Exactly 365 is not above the limit, so the next call returns false.
    plain.channel(AvailProId).dayCount = 365;
    EXPECT_FALSE(plain.channel(AvailProId).enforceOptimised());
}

TEST(Settings, SavedFileMatchesTheReferenceLineByLine) {
    test::ensureApplication();
    const QString path = test::makeTempFolder() + QStringLiteral("/VelmoraTarvix.ini");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The fixture holds a customer section, a ';' comment line, and starting times whose ticks
        // sit in their own section. The reference file decides which of these the save keeps.
        file.write(
            "[Installation]\r\nCustomerId=C42\r\n\r\n"
            "[Form]\r\ncmbFrequency_ItemIndex=0\r\nedtValue_Value=20\r\n; a comment kept\r\n"
            "actState_Checked=True\r\ncbxSunday_Checked=False\r\n\r\n"
            "[Form.edtStartingTimes_Items]\r\nCount=3\r\nItem0=07:00\r\nItem1=12:00\r\nItem2=19:30\r\n\r\n"
            "[Form.edtStartingTimes_Ckecked]\r\nChecked0=1\r\nChecked1=0\r\nChecked2=1\r\n\r\n"
            "[FormModules]\r\ncbxAvailPro_Visible=True\r\n");
    }
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    FormSettings form;
    form.read(ini);
    // ItemIndex 0 is Minutes, and actState_Checked drives autoUpdate. cbxSunday_Checked=False maps
    // to days[0], and days[1] keeps its default of true.
    EXPECT_EQ(form.frequencyMode, FormSettings::Minutes);
    EXPECT_EQ(form.value, 20);
    EXPECT_TRUE(form.autoUpdate);
    EXPECT_FALSE(form.days[0]);
    EXPECT_TRUE(form.days[1]);
    // Items and ticks pair by index: Checked1=0 leaves 12:00 unticked.
    EXPECT_EQ(form.startingTimes, (QList<StartingTime>{{"07:00", true}, {"12:00", false}, {"19:30", true}}));
    ModuleSettings plain;
    plain.read(ini, QString());
    EXPECT_TRUE(plain.channel(AvailProId).visible);

    form.frequencyMode = FormSettings::StartingTimes;
    form.autoUpdate = false;
    // Removes the unticked 12:00. An empty returned string means 08:15 was added without a
    // complaint.
    Scheduler::clearUncheckedTimes(form.startingTimes);
    ASSERT_EQ(Scheduler::addStartingTime(form.startingTimes, QTime(8, 15)), QString());
    form.notBeforeEnabled = true;
    // A fixed date keeps the written file equal to the reference on any day.
    form.notBefore = QDateTime(QDate(2026, 12, 12), QTime(21, 41, 36));
    form.write(ini);

    ModuleSettings h12;
    // 400 days, not optimised; enforceOptimised then turns optimised on before the write, since
    // 400 is above 365.
    h12.channel(AvailProId) = {AvailProId, true, true, QStringLiteral("Type3"), 400, false};
    h12.channel(AvailProId).enforceOptimised();
    h12.purgeSejourInternetDays = 120;
    h12.write(ini, QStringLiteral("H12"));
    // Stores the IniFile at its path before fileLines reads that path back.
    SaveFormStorage(ini);

    const QStringList written = fileLines(path);
    const QStringList reference =
        fileLines(QStringLiteral(VELMORA_SOURCE_DIR "/tests/app/data/SavedSettings.ini"));
    // Runs to the longer list. QStringList::value returns an empty string past the end, so a
    // missing or extra line shows as a mismatch with its 1-based number.
    for (qsizetype i = 0; i < std::max(written.size(), reference.size()); ++i)
        EXPECT_EQ(written.value(i).toStdString(), reference.value(i).toStdString()) << "line " << i + 1;

    // And it reads back as it was written.
    IniFile again(path);
    ASSERT_TRUE(again.load());
    FormSettings reread;
    reread.read(again);
    // A field the write drops or a read changes makes the two objects unequal.
    EXPECT_EQ(reread, form);
    ModuleSettings rereadModules;
    rereadModules.read(again, QStringLiteral("H12"));
    EXPECT_EQ(rereadModules, h12);
}

// Each key of a table, in `file`'s `section`, against the same key in `written`: present in the
// file, written back with the same text, and set there to something other than what a fresh
// installation writes (so that a key bound to another key's field shows).
template <typename Settings>
void expectEveryKeyKept(const SettingsTable<Settings> &table, const IniFile &file, const IniFile &written,
                        const IniFile &defaults, const QString &section) {
    // Every entry is checked for presence in the fixture. Only entries with a write function are
    // compared with what was written back.
    for (const SettingKey<Settings> &entry : table) {
        const std::string key = entry.key.toStdString();
        EXPECT_TRUE(file.contains(section, entry.key)) << key << " missing from the fixture";
        if (!entry.write)
            continue; // the administrator's: never written back
        EXPECT_EQ(written.value(section, entry.key).toStdString(),
                  file.value(section, entry.key).toStdString())
            << key;
        // Days ticked by default are ticked in the fixture too, among unticked ones: the days
        // are checked field by field below.
        static const QStringList sameAsDefault{"FormVersion", "cbxTuesday_Checked", "cbxThursday_Checked",
                                               "cbxSaturday_Checked"};
        // For the listed keys the fixture holds the default value on purpose, so the not-default
        // check would fail on them.
        if (!sameAsDefault.contains(entry.key)) {
            EXPECT_NE(defaults.value(section, entry.key).toStdString(),
                      file.value(section, entry.key).toStdString())
                << key << " is set to its default in the fixture";
        }
    }
}

TEST(Settings, EveryKeyOfEachTableSurvivesAReadAWriteAndARead) {
    test::ensureApplication();
    // EverySetting.ini sets each key to a value other than what a default object writes.
    IniFile file(QStringLiteral(VELMORA_SOURCE_DIR "/tests/app/data/EverySetting.ini"));
    ASSERT_TRUE(file.load());
    const QString database = QStringLiteral("H12");

    FormSettings form;
    form.read(file);
    // One IniFile gathers every object's write across all sections. A second gathers what
    // default-constructed objects write, as the baseline for expectEveryKeyKept.
    IniFile written, defaults;
    form.write(written);
    FormSettings().write(defaults);
    FormSettings again;
    again.read(written);
    EXPECT_EQ(again, form);
    // Index 0 is Sunday, as cbxSunday shows in the test above. The fixture ticks indices 2, 4 and
    // 6, the three days listed in sameAsDefault.
    EXPECT_EQ(form.days, (std::array<bool, 7>{false, false, true, false, true, false, true}));
    EXPECT_EQ(form.frequencyMode, FormSettings::Hours);
    EXPECT_EQ(form.value, 7);
    expectEveryKeyKept(FormSettings::keys(), file, written, defaults, FormSettings::Section);

    ModuleSettings modules;
    modules.read(file, database);
    modules.write(written, database);
    ModuleSettings().write(defaults, database);
    ModuleSettings modulesAgain;
    modulesAgain.read(written, database);
    EXPECT_EQ(modulesAgain, modules);
    // With database "H12" the section is "FormModules_H12".
    expectEveryKeyKept(ModuleSettings::keys(), file, written, defaults, ModuleSettings::section(database));

    DataModuleSettings module;
    module.read(file);
    module.write(written);
    DataModuleSettings().write(defaults);
    expectEveryKeyKept(DataModuleSettings::keys(), file, written, defaults, DataModuleSettings::Section);
    EXPECT_EQ(module.httpTimeout, 45);
    EXPECT_EQ(module.caFile, QStringLiteral("/etc/velmora/ca.pem"));
    DataModuleSettings moduleAgain;
    moduleAgain.read(written);
    // These values are checked after the written file is read again, not only after the first
    // read.
    EXPECT_EQ(moduleAgain.logFileName, QStringLiteral("./Journal/Ops.db"));
    EXPECT_EQ(moduleAgain.logPurgeDelay, 3);
    EXPECT_EQ(moduleAgain.doNotKeepConnection, 1);

    // The ChannelSectionSettings options and every channel's account keys share this one section,
    // which the ignored-settings cases show as "DataModule_H12".
    const QString accounts = channelSection(database);
    ChannelSectionSettings options;
    readSettings(ChannelSectionSettings::keys(), SettingsView(file, accounts), options);
    EXPECT_FALSE(options.holdPendingBookings);
    EXPECT_FALSE(options.bookingsFirst);
    EXPECT_FALSE(options.skipKnownVersions);
    EXPECT_EQ(options.bookingsWaitSeconds, 12);
    expectEveryKeyKept(ChannelSectionSettings::keys(), file, written, defaults, accounts);
    // channelAccountKeys builds a key table per channel, with keys prefixed by the channel as in
    // AvailPro_RoomsKeptBack. Each table is read, written and checked in turn.
    for (const ChannelDefinition &channel : channelTable()) {
        const SettingsTable<ChannelSettings> keys = channelAccountKeys(channel);
        ChannelSettings account;
        readSettings(keys, SettingsView(file, accounts), account);
        SettingsSection target(written, accounts);
        writeSettings(keys, target, account);
        SettingsSection empty(defaults, accounts);
        writeSettings(keys, empty, ChannelSettings());
        expectEveryKeyKept(keys, file, written, defaults, accounts);
    }
}

TEST(Settings, StartingTimesAreReadUpToTheListsOwnLimit) {
    IniFile ini;
    // A Count of two billion with only two items present.
    ini.loadFromText("[Form.edtStartingTimes_Items]\nCount=2000000000\nItem0=07:00\nItem1=12:00\n");
    FormSettings form;
    form.read(ini);
    // The list stops at 20 entries even though only Item0 and Item1 exist, so the cap applies to
    // Count and not to the items present.
    ASSERT_EQ(form.startingTimes.size(), 20);
    EXPECT_EQ(form.startingTimes[1].time, QStringLiteral("12:00"));
}

// What the start reads of the settings file, in its order: the channel module's sections, then
// the window's; the values it could not use as written.
IgnoredSettings readAsTheStartDoes(const IniFile &ini, const QString &database) {
    // Each read appends to the same IgnoredSettings what it could not use, so the order of the
    // calls below is the order of the lines.
    IgnoredSettings ignored;
    DataModuleSettings module;
    module.read(ini, &ignored);
    ChannelSectionSettings options;
    // The channel module's options section is read before the account keys of each channel.
    readSettings(ChannelSectionSettings::keys(), SettingsView(ini, channelSection(database)), options,
                 &ignored);
    for (const ChannelDefinition &channel : channelTable()) {
        ChannelSettings account;
        readSettings(channelAccountKeys(channel), SettingsView(ini, channelSection(database)), account,
                     &ignored);
    }
    // The window's settings are read last, Form before FormModules, matching the order the engine
    // test expects.
    FormSettings form;
    form.read(ini, &ignored);
    ModuleSettings modules;
    modules.read(ini, database, &ignored);
    return ignored;
}

TEST(IgnoredSettings, EachValueThatCannotBeUsedAsWrittenIsNamedOnce) {
    velmora::test::StillClock clock;
    // The clock is pinned so every expected log line, including the retained date, is the same on
    // each run.
    clock.now = QDateTime(QDate(2026, 12, 12), QTime(9, 0));
    // 3000 characters: the log line keeps the first 1000 and adds " [...]".
    const QString longValue(3000, QLatin1Char('x'));
    const struct {
        const char *name;
        const char *section;
        const char *key;
        QString written;
        QString expected; // the log line; empty: none
    } cases[] = {
        {"not an integer", "DataModule", "Log_PurgeDelay", "six",
         "Paramètre ignoré : [DataModule] Log_PurgeDelay=six (valeur retenue : 6)"},
        {"below an integer's bound", "DataModule", "HttpTimeout", "0",
         "Paramètre ignoré : [DataModule] HttpTimeout=0 (valeur retenue : 300)"},
        {"above an integer's bound", "DataModule", "ConfigTimeout", "301",
         "Paramètre ignoré : [DataModule] ConfigTimeout=301 (valeur retenue : 20)"},
        {"above the downloads' wait", "DataModule_H12", "BookingsWaitSeconds", "61",
         "Paramètre ignoré : [DataModule_H12] BookingsWaitSeconds=61 (valeur retenue : 5)"},
        {"below the downloads' wait", "DataModule_H12", "BookingsWaitSeconds", "0",
         "Paramètre ignoré : [DataModule_H12] BookingsWaitSeconds=0 (valeur retenue : 5)"},
        {"not a boolean", "DataModule_H12", "HoldPendingBookings", "peut-être",
         "Paramètre ignoré : [DataModule_H12] HoldPendingBookings=peut-être (valeur retenue : True)"},
        {"a text is any text", "DataModule_H12", "AvailPro_UserName", "quinze", {}},
        {"above the rooms a channel may keep back", "DataModule_H12", "AvailPro_RoomsKeptBack", "100",
         "Paramètre ignoré : [DataModule_H12] AvailPro_RoomsKeptBack=100 (valeur retenue : 0)"},
        {"below them", "DataModule_H12", "Chamonix-Resa_RoomsKeptBack", "-1",
         "Paramètre ignoré : [DataModule_H12] Chamonix-Resa_RoomsKeptBack=-1 (valeur retenue : 0)"},
        {"not a number", "Form", "edtValue_Value", "quinze",
         "Paramètre ignoré : [Form] edtValue_Value=quinze (valeur retenue : 15)"},
        {"beyond an integer", "Form", "edtValue_Value", "1e12",
         "Paramètre ignoré : [Form] edtValue_Value=1e12 (valeur retenue : 15)"},
        {"beyond the mode's bounds: the mode brings it in later", "Form", "edtValue_Value", "500", {}},
        {"not a date", "Form", "edtNotBefore_Date", "demain",
         "Paramètre ignoré : [Form] edtNotBefore_Date=demain (valeur retenue : 46368.9038888889)"},
        {"not one of the list's items", "Form", "cmbFrequency_ItemIndex", "3",
         "Paramètre ignoré : [Form] cmbFrequency_ItemIndex=3 (valeur retenue : -1)"},
        {"above a spin edit's bounds", "FormModules_H12", "edtAvailProNbJour_Value", "731",
         "Paramètre ignoré : [FormModules_H12] edtAvailProNbJour_Value=731 (valeur retenue : 730)"},
        {"below a spin edit's bounds", "FormModules_H12", "edtPurgeSejourInternet_Value", "5",
         "Paramètre ignoré : [FormModules_H12] edtPurgeSejourInternet_Value=5 (valeur retenue : 15)"},
        {"not a room type", "FormModules_H12", "cbxAvailProTypeChambre_Text", "Type4",
         "Paramètre ignoré : [FormModules_H12] cbxAvailProTypeChambre_Text=Type4 (valeur retenue : )"},
        {"no room type is one", "FormModules_H12", "cbxAvailProTypeChambre_Text", "", {}},
        {"a forged line is escaped", "Form", "edtValue_Value",
         QStringLiteral("12\r09:00:00 Lancement\u2028\x1b[2J"),
         "Paramètre ignoré : [Form] edtValue_Value=12\\r09:00:00 Lancement\\u2028\\x1B[2J (valeur retenue : "
         "15)"},
        {"a long value is cut", "FormModules_H12", "edtAvailProNbJour_Value", longValue,
         "Paramètre ignoré : [FormModules_H12] edtAvailProNbJour_Value=" + longValue.left(1000) +
             " [...] (valeur retenue : 1)"},
    };
    // Each case loads a one-key IniFile on its own, so a line can only come from that key.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        ini.loadFromText(QStringLiteral("[%1]\n%2=%3\n")
                             .arg(QLatin1String(c.section), QLatin1String(c.key), c.written)
                             .toUtf8());
        QStringList lines;
        for (const IgnoredSetting &setting : readAsTheStartDoes(ini, QStringLiteral("H12")))
            lines << setting.logLine();
        // An empty expected value means no line at all. Free text, an edtValue inside integer
        // range that the mode bounds later, and an empty room type are all used as written.
        EXPECT_EQ(lines, c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
    }
}

// Both front ends start the engine once: its start says each value once, after its first line,
// in the order read (the channel module's sections first); a run and the saves say nothing more.
// The window's save writes the values it kept; the administrator's keys stay as written and are
// said again at the next start.
TEST(IgnoredSettings, EachStartWritesItsLinesOnceInTheOrderRead) {
    velmora::test::ensureApplication();
    sim::ChannelSimulator simulator;
    const velmora::test::ShellSetup setup(simulator);
    {
        // Puts four unusable values into three sections and stores the file before any start.
        IniFile ini(setup.settingsFile());
        ASSERT_TRUE(ini.load());
        ini.setValue(QStringLiteral("FormModules"), QStringLiteral("edtAvailProNbJour_Value"),
                     QStringLiteral("9999"));
        ini.setValue(QStringLiteral("Form"), QStringLiteral("cmbFrequency_ItemIndex"), QStringLiteral("7"));
        ini.setValue(QStringLiteral("DataModule"), QStringLiteral("HoldPendingBookings"),
                     QStringLiteral("jamais"));
        ini.setValue(QStringLiteral("DataModule"), QStringLiteral("HttpTimeout"), QStringLiteral("-5"));
        SaveFormStorage(ini);
    }
    // Points the data folder at the shell setup's folder. The reset makes the next lookup see the
    // variable.
    qputenv("VELMORA_DATA_DIR", setup.folder.toUtf8());
    resetDataFolderForTesting();
    const QString launch = QStringLiteral("Lancement du programme Velmora Tarvix");
    const QString ignored = QStringLiteral("Paramètre ignoré : ");
    // The lines of one start, a run and a save, from the start's first line: those of
    // `ignored` with their kind.
    const auto start = [&](bool windowSave) {
        // Runs the start sequence again before each Engine, as each front end does once.
        StartupSequence::run();
        velmora::Engine engine;
        QStringList lines;
        // Keeps only the launch line and the ignored-value lines, and tags an ignored line that is
        // not logged as a warning so the comparison fails on it.
        QObject::connect(
            &engine, &velmora::Engine::logLine, [&](const QDateTime &, const QString &text, LogKind kind) {
                if (text.startsWith(launch))
                    lines << launch;
                else if (text.startsWith(ignored))
                    lines << text +
                                 (kind == LogKind::Warning ? QString() : QStringLiteral(" <not a warning>"));
            });
        // startUp reads the settings and logs what it ignored. The update, the wait of up to 20000
        // ms and the activation save must add no further lines.
        const EngineStart started = engine.startUp();
        UpdateRunParameters parameters;
        parameters.modules = started.modules;
        engine.runUpdate(parameters);
        EXPECT_TRUE(engine.waitForReports(20000));
        engine.saveChannelActivation(started.activation);
        // The window's save writes the Form and FormModules values it kept. The DataModule keys
        // stay as the administrator wrote them.
        if (windowSave)
            engine.saveSettings(started.form, started.modules);
        engine.shutDown();
        return lines;
    };
    // The DataModule lines come first because the channel module's sections are read before the
    // window's.
    EXPECT_EQ(start(true),
              (QStringList{launch, ignored + "[DataModule] HttpTimeout=-5 (valeur retenue : 300)",
                           ignored + "[DataModule] HoldPendingBookings=jamais (valeur retenue : True)",
                           ignored + "[Form] cmbFrequency_ItemIndex=7 (valeur retenue : -1)",
                           ignored + "[FormModules] edtAvailProNbJour_Value=9999 (valeur retenue : 730)"}));
    // The first start's window save replaced the Form and FormModules values, so only the two
    // DataModule lines remain.
    EXPECT_EQ(start(false),
              (QStringList{launch, ignored + "[DataModule] HttpTimeout=-5 (valeur retenue : 300)",
                           ignored + "[DataModule] HoldPendingBookings=jamais (valeur retenue : True)"}));
    // Unsets the variable and resets the lookup so later tests do not use this folder.
    qunsetenv("VELMORA_DATA_DIR");
    resetDataFolderForTesting();
}

} // namespace
