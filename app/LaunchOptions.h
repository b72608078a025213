#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// What this start of the program is asked to do, from the command line (names without regard
// to case, no prefix): the tray window by default, or one of the headless modes. "--help", "-h",
// "--version" as Linux programs take them; an argument that is none of these nor one of Qt's own
// options is refused before anything else (no window is opened for a typo).
struct LaunchOptions {
    enum class Mode {
        Window,
        Headless,
        Run,
        Simulate,
        EncipherPassword,
        EncipherChannelPassword,
        Help,
        Version,
        UnknownArgument,
        Status,
        Setup
    };

    Mode mode = Mode::Window;
    QString statusFormat; // Status: the text after "Status:" ("json"; empty: text)
    QString setupFolder;  // Setup: the text after "Setup:" (a folder, or a name under /var/lib/velmora)
    bool silent = false;  // "Silent": the window stays hidden at start
    // "Autostart": started by the desktop's autostart entry; without a data folder (no
    // Database.ini found) the program ends at once, with one line on standard error.
    bool autostart = false;
    // "Show": the window opens at start (the menu entry), "Silent" notwithstanding.
    bool show = false;
    bool regenerateCalendar = false; // headless answer to the calendar question
    // UnknownArgument: the first argument that is none of the program's nor one of Qt's own.
    QString unknownArgument;

    bool isHeadless() const { return mode != Mode::Window; }
    static LaunchOptions fromCommandLine(); // reads velmora::commandLineArguments()
    static QString helpText();
    // "velmora-tarvix 1.0.0".
    static QString versionText();
};

} // namespace velmora
