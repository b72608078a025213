#include "app/LaunchOptions.h"

#include "common/CommandLine.h"

namespace velmora {

LaunchOptions LaunchOptions::fromCommandLine() {
    LaunchOptions options;
    using Mode = LaunchOptions::Mode;
    // The first mode named wins; the order here only matters for contradictory command lines.
    const QList<QPair<const char *, Mode>> modes{
        {"Help", Mode::Help},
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
        "  Help                        cette aide\n"
        "\n"
        "Dossier de données : la variable VELMORA_DATA_DIR, sinon le dossier du programme, "
        "/var/lib/velmora/\n"
        "ou ~/Documents/Velmora/ (le premier qui contient Database.ini).\n");
}

} // namespace velmora
