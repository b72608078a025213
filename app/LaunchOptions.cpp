#include "app/LaunchOptions.h"

#include "common/CommandLine.h"

namespace velmora {

namespace {

// The program's own arguments, by their name (the text before a ":"), without regard to case.
const char *const KnownNames[] = {"Help",
                                  "Version",
                                  "EncipherPassword",
                                  "EncipherChannelPassword",
                                  "Status",
                                  "Setup",
                                  "Simulate",
                                  "Run",
                                  "Headless",
                                  "Silent",
                                  "Autostart",
                                  "Show",
                                  "MultiInstance",
                                  "RegenerateCalendar",
                                  "db",
                                  "database"};

// Qt's own options, which QApplication reads from the same command line: those followed by a
// value, then those alone.
const char *const QtOptionsWithValue[] = {"platform", "style",           "stylesheet",   "display",
                                          "session",  "qwindowgeometry", "qwindowtitle", "qwindowicon"};
const char *const QtOptionsAlone[] = {"reverse", "widgetcount"};

bool isKnownName(const QString &argument) {
    const QString name = argument.section(QLatin1Char(':'), 0, 0);
    for (const char *known : KnownNames)
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// How many arguments a Qt option at `argument` takes up (itself and its value), 0 when it is none.
int qtOptionLength(const QString &argument) {
    if (!argument.startsWith(QLatin1Char('-')))
        return 0;
    const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    for (const char *option : QtOptionsWithValue)
        if (name == QLatin1String(option))
            return 2;
    for (const char *option : QtOptionsAlone)
        if (name == QLatin1String(option))
            return 1;
    return 0;
}

// The first argument the program does not know; empty when it knows them all.
QString firstUnknownArgument(const QStringList &arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h") ||
            argument == QLatin1String("--version") || isKnownName(argument))
            continue;
        if (const int length = qtOptionLength(argument)) {
            i += length - 1;
            continue;
        }
        return argument;
    }
    return {};
}

} // namespace

LaunchOptions LaunchOptions::fromCommandLine() {
    LaunchOptions options;
    using Mode = LaunchOptions::Mode;
    const QStringList arguments = commandLineArguments();
    options.unknownArgument = firstUnknownArgument(arguments);
    if (!options.unknownArgument.isEmpty()) {
        options.mode = Mode::UnknownArgument;
        return options;
    }
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        options.mode = Mode::Help;
        return options;
    }
    if (arguments.contains(QLatin1String("--version")) && !hasCmdLineArgument(QStringLiteral("Help"))) {
        options.mode = Mode::Version;
        return options;
    }
    // The first mode named wins; the order here only matters for contradictory command lines.
    const QList<QPair<const char *, Mode>> modes{
        {"Help", Mode::Help},
        {"Version", Mode::Version},
        {"EncipherPassword", Mode::EncipherPassword},
        {"EncipherChannelPassword", Mode::EncipherChannelPassword},
        {"Status", Mode::Status},
        {"Setup", Mode::Setup},
        {"Simulate", Mode::Simulate},
        {"Run", Mode::Run},
        {"Headless", Mode::Headless},
    };
    for (const auto &[name, mode] : modes) {
        if (hasCmdLineArgument(QLatin1String(name))) {
            options.mode = mode;
            break;
        }
    }
    if (options.mode == Mode::Status)
        FindCmdLineValue(QStringLiteral("Status"), options.statusFormat);
    if (options.mode == Mode::Setup)
        FindCmdLineValue(QStringLiteral("Setup"), options.setupFolder);
    options.silent = hasCmdLineArgument(QStringLiteral("Silent"));
    options.autostart = hasCmdLineArgument(QStringLiteral("Autostart"));
    options.show = hasCmdLineArgument(QStringLiteral("Show"));
    options.regenerateCalendar = hasCmdLineArgument(QStringLiteral("RegenerateCalendar"));
    return options;
}

QString LaunchOptions::helpText() {
    return QStringLiteral(
        "Velmora Tarvix - connecteur entre la base hôtelière et les canaux de réservation AvailPro et "
        "Chamonix-Resa\n"
        "\n"
        "Usage : velmora-tarvix [argument ...]   (noms sans distinction de casse, sans préfixe)\n"
        "\n"
        "  (aucun)                     fenêtre dans la zone de notification\n"
        "  Silent                      fenêtre cachée au démarrage (icône seule)\n"
        "  Show                        fenêtre ouverte au démarrage, même avec Silent (entrée du menu)\n"
        "  Autostart                   démarrage automatique de la session : sans dossier de données,\n"
        "                              arrêt immédiat avec une ligne sur la sortie d'erreur\n"
        "  MultiInstance               autorise plusieurs instances\n"
        "  db:<fichier>                fichier de paramètres de la base (sinon database:<fichier>,\n"
        "                              sinon Database.ini du dossier de données)\n"
        "  Headless                    sans fenêtre : planificateur seul, journal sur la sortie standard,\n"
        "                              arrêt propre sur SIGTERM ou SIGINT\n"
        "  Run                         une mise à jour puis arrêt (code 0 : succès, 1 : erreur, 2 : "
        "démarrage impossible)\n"
        "  Simulate                    une simulation puis arrêt (mêmes codes)\n"
        "  Status                      état des canaux d'après l'historique des mises à jour, sans verrou\n"
        "                              ni réseau (code 0 : OK, 1 : WARNING, 2 : CRITICAL, 3 : UNKNOWN)\n"
        "  Status:json                 le même état en un objet JSON\n"
        "  Status:warning=30m,critical=2h\n"
        "                              limites de fraîcheur : un nombre entier suivi de s, m ou h\n"
        "                              (30m et 2h par défaut) ; aussi Status:json,warning=30m,critical=2h\n"
        "  Setup                       configuration d'un dossier de données sans éditer de fichier : "
        "questions\n"
        "                              sur un terminal, sinon lignes clé=valeur (engine, database, "
        "customer,\n"
        "                              owner, server, channel=ID:colonne:jours:optimisé, minutes, reactive) "
        ";\n"
        "                              code 0 quand la première mise à jour a réussi, 2 : réponse refusée\n"
        "  Setup:<dossier ou NOM>      le dossier à configurer (NOM : /var/lib/velmora/NOM)\n"
        "  RegenerateCalendar          sans fenêtre : accepte la régénération du calendrier\n"
        "  EncipherPassword            lit un mot de passe sur l'entrée standard et affiche sa forme "
        "chiffrée\n"
        "                              pour Database.ini\n"
        "  EncipherChannelPassword     idem pour le mot de passe d'un canal (VelmoraTarvix.ini)\n"
        "  Help, --help, -h            cette aide\n"
        "  Version, --version          la version du programme\n"
        "\n"
        "Dossier de données : la variable VELMORA_DATA_DIR, sinon le dossier du programme, "
        "/var/lib/velmora/\n"
        "ou ~/Documents/Velmora/ (le premier qui contient Database.ini).\n");
}

QString LaunchOptions::versionText() {
    return QStringLiteral("velmora-tarvix %1.%2.%3\n")
        .arg(VELMORA_VERSION_MAJOR)
        .arg(VELMORA_VERSION_MINOR)
        .arg(VELMORA_VERSION_REVISION);
}

} // namespace velmora
