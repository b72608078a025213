#include "app/HeadlessRunner.h"
#include "app/LaunchOptions.h"
#include "app/SetupCommand.h"
#include "app/StatusCommand.h"
#include "app/window/WindowRunner.h"
#include "common/CommandLine.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/PasswordCipher.h"
#include "common/SingleInstance.h"
#include "database/DatabaseSettings.h"
#include "log/ConsoleLines.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace velmora;

namespace {

// Reads a password from standard input (never from the command line, where other users can
// see it), without echo on a terminal, and prints its stored form.
int printStoredPassword(quint16 key) {
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "Mot de passe : ");
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QString stored = encipherPassword(QString::fromUtf8(line.c_str()), key);
    std::printf("%s\n", stored.toLatin1().constData());
    return 0;
}

// "Status" / "Status:json" with their limits: exit codes as monitoring plugins use them; 3
// (UNKNOWN), on the standard output too, for a format it does not know.
int printStatus(const QString &format) {
    const StatusCommand::Options options = StatusCommand::parseOptions(format);
    if (!options.unknownWord.isEmpty())
        writeConsoleLines(
            stderr,
            QStringLiteral("Format d'état inconnu : %1 (Status ou Status:json)").arg(options.unknownWord),
            LogKind::Error);
    const StatusCommand::Outcome outcome = StatusCommand::check(options);
    std::printf("%s", outcome.output.toUtf8().constData());
    return outcome.exitCode;
}

// The desktop's autostart entry runs for every user of the desktop; only those who keep a data
// folder use the program. For the others it ends before showing anything: one line on standard
// error (the session's journal), no box at login.
bool autostartWithoutDataFolder() {
    if (QFileInfo(DatabaseConfigFile()).isFile())
        return false;
    const QString searched = qEnvironmentVariableIsEmpty("VELMORA_DATA_DIR")
                                 ? dataFolderCandidates().join(QStringLiteral(", "))
                                 : qEnvironmentVariable("VELMORA_DATA_DIR");
    std::fprintf(stderr,
                 "Velmora Tarvix : démarrage automatique sans effet, aucun dossier de données "
                 "(Database.ini absent de : %s).\n",
                 searched.toUtf8().constData());
    return true;
}

// The commands that do one thing and end. The single-instance rule is the window's (one per
// user: a second start brings the first forward) and the service's; a one-shot command held by it
// ended at once, doing and saying nothing, when another ran: a Run of another data folder from
// cron was lost. Two of them on one data folder meet the folder's lock instead. Named as on the
// command line, so that a mode is covered as soon as the command line knows it.
const char *const OneShotCommands[] = {"Run", "Simulate", "Status", "Setup"};

bool isOneShot(const LaunchOptions &options) {
    if (options.mode == LaunchOptions::Mode::Window || options.mode == LaunchOptions::Mode::Headless)
        return false;
    for (const char *name : OneShotCommands)
        if (hasCmdLineArgument(QLatin1String(name)))
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[]) {
    // Local time from the system's zone file, read once: without TZ, glibc checks the file again
    // at every conversion, and the engine converts one date per row it reads.
    if (!std::getenv("TZ") && ::access("/etc/localtime", R_OK) == 0)
        ::setenv("TZ", ":/etc/localtime", 0);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    setCommandLineArguments(arguments);
    const LaunchOptions options = LaunchOptions::fromCommandLine();

    switch (options.mode) {
    case LaunchOptions::Mode::Help:
        std::printf("%s", LaunchOptions::helpText().toUtf8().constData());
        return 0;
    case LaunchOptions::Mode::Version:
        std::printf("%s", LaunchOptions::versionText().toUtf8().constData());
        return 0;
    case LaunchOptions::Mode::UnknownArgument:
        std::fprintf(stderr, "Argument inconnu : %s\n\n%s", options.unknownArgument.toUtf8().constData(),
                     LaunchOptions::helpText().toUtf8().constData());
        return 2;
    case LaunchOptions::Mode::EncipherPassword:
        return printStoredPassword(DatabasePasswordKey);
    case LaunchOptions::Mode::EncipherChannelPassword:
        return printStoredPassword(ChannelPasswordKey);
    default:
        break;
    }

    if (options.autostart && !options.isHeadless() && autostartWithoutDataFolder())
        return 0;

    // A headless start opens no display connection.
    std::unique_ptr<QCoreApplication> application = options.isHeadless()
                                                        ? std::make_unique<QCoreApplication>(argc, argv)
                                                        : createWindowApplication(argc, argv);
    if (!application)
        return 2; // no display: the modes that need none were named
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Tarvix"));

    // Before the instance and data-folder locks: it answers while another instance runs.
    if (options.mode == LaunchOptions::Mode::Status)
        return printStatus(options.statusFormat);
    // A one-shot command: the first update it runs takes the locks itself.
    if (options.mode == LaunchOptions::Mode::Setup)
        return SetupCommand::run(options.setupFolder, stdin, ::isatty(STDIN_FILENO));

    InstanceGuard guard;
    try {
        if (!isOneShot(options) && !CheckInstance(guard))
            return 0; // the running instance was asked to come forward
        CreateSetupMutex(QStringLiteral("VelmoraSetup"));
    } catch (const std::exception &e) {
        // Nothing has started yet: say why and end as a failed start.
        writeConsoleLines(stderr, errorMessage(e), LogKind::Error);
        return options.isHeadless() ? 2 : 0;
    }

    return options.isHeadless() ? runHeadless(options, guard) : runWindow(options, guard);
}
