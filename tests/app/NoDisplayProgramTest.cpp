#include "app/LaunchOptions.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using velmora::LaunchOptions;
using velmora::test::createHotelDataFolder;
using velmora::test::programPath;

namespace {

struct Started {
    int exitCode = -1;
    QString standardError;
    QString standardOutput;
};

// The window program started as from a terminal: only the variables a login over SSH has, plus
// `extra`. Nothing of the caller's display reaches it.
Started startWindowProgram(const QString &folder, const QStringList &extra,
                           const QStringList &arguments = {}) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), folder);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("VELMORA_DATA_DIR"), folder);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    env.insert(QStringLiteral("TMPDIR"), folder);
    for (const QString &entry : extra)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(programPath(), arguments);
    Started result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.standardError = QStringLiteral("timed out");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

// No display at all, the X platform asked for without a display, and a display named that no
// server serves: each gets the message naming the modes without a window, and code 2, instead of
// Qt's abort (code 134); and the program starts nothing in the data folder.
TEST(NoDisplayProgram, NamesTheModesWithoutWindowAndExitsWithTwo) {
    const struct {
        QStringList environment;
        QString firstWords;
    } cases[] = {
        {{}, QStringLiteral("Aucun affichage : la fenêtre de Velmora Tarvix ne peut pas s'ouvrir ici")},
        {{QStringLiteral("QT_QPA_PLATFORM=xcb")},
         QStringLiteral("Aucun affichage : la fenêtre de Velmora Tarvix ne peut pas s'ouvrir ici")},
        // No X server listens on display 4711 (its socket would be /tmp/.X11-unix/X4711).
        {{QStringLiteral("DISPLAY=:4711")},
         QStringLiteral("Affichage inaccessible : la fenêtre de Velmora Tarvix ne peut pas s'ouvrir.")},
    };
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X4711")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.environment.join(QLatin1Char(' ')).toStdString());
        const QString folder = createHotelDataFolder();
        const Started result = startWindowProgram(folder, c.environment);
        EXPECT_EQ(result.exitCode, 2) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.contains(c.firstWords)) << result.standardError.toStdString();
        for (const char *mode : {"velmora-tarvix Headless ", "velmora-tarvix Run ", "velmora-tarvix Status "})
            EXPECT_TRUE(result.standardError.contains(QLatin1String(mode)))
                << mode << " missing in: " << result.standardError.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Log")));
    }
}

// A platform that needs no display still starts the window: with the screenshot folder set it
// starts in full, saves the pictures and ends with code 0.
TEST(NoDisplayProgram, OffscreenPlatformStillStartsTheWindow) {
    const QString folder = createHotelDataFolder();
    const QString pictures = folder + QStringLiteral("/pictures");
    const Started result = startWindowProgram(folder, {QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                                                       QStringLiteral("VELMORA_SCREENSHOT_DIR=") + pictures});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("affichage"), Qt::CaseInsensitive))
        << result.standardError.toStdString();
    EXPECT_FALSE(QDir(pictures).entryList(QDir::Files).isEmpty());
}

// The habits of a Linux program, over SSH with no display: help and version print and end with
// 0; a typo is named, followed by the usage, and ends with 2. None of them tries a window ("Aucun
// affichage" would say so) or starts anything in the data folder.
TEST(NoDisplayProgram, HelpVersionAndUnknownArgumentsNeedNoDisplay) {
    const QString help = LaunchOptions::helpText();
    const QString version = QStringLiteral("velmora-tarvix 1.0.0\n");
    const struct {
        QStringList arguments;
        int exitCode;
        QString standardOutput;
        QString standardError;
    } cases[] = {
        {{QStringLiteral("--help")}, 0, help, {}},
        {{QStringLiteral("-h")}, 0, help, {}},
        {{QStringLiteral("help")}, 0, help, {}},
        {{QStringLiteral("--version")}, 0, version, {}},
        {{QStringLiteral("Version")}, 0, version, {}},
        {{QStringLiteral("Setp")}, 2, {}, QStringLiteral("Argument inconnu : Setp\n\n") + help},
        {{QStringLiteral("Silent"), QStringLiteral("--verbose")},
         2,
         {},
         QStringLiteral("Argument inconnu : --verbose\n\n") + help},
        // Qt's own option and its value are Qt's; a value after a known name is the name's.
        {{QStringLiteral("-platform"), QStringLiteral("minimal"), QStringLiteral("Run:x"),
          QStringLiteral("-x")},
         2,
         {},
         QStringLiteral("Argument inconnu : -x\n\n") + help},
    };
    ASSERT_TRUE(help.contains(QStringLiteral("\nUsage : velmora-tarvix [argument ...]")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const QString folder = createHotelDataFolder();
        const Started result = startWindowProgram(folder, {}, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardOutput.toStdString(), c.standardOutput.toStdString());
        EXPECT_EQ(result.standardError.toStdString(), c.standardError.toStdString());
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Log")));
    }
}

} // namespace
