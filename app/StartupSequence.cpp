#include "app/StartupSequence.h"

#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/FrontEnd.h"
#include "common/IniFile.h"
#include "common/Version.h"
#include "database/TdtmDatabase.h"

namespace velmora {

namespace {

const QString MaintenanceAdvice = QStringLiteral("\r\nFermer toutes les instances de Velmora (sur toutes les "
                                                 "machines)\r\nou tout autre logiciel accedant à la base "
                                                 "de données, puis essayer à nouveau.");

} // namespace

QString StartupSequence::makerWebSite() {
    IniFile ini(GetDataFileName(SettingsFileName));
    ini.load();
    return ini.value(QStringLiteral("Installation"), QStringLiteral("WebSite"),
                     QStringLiteral("https://www.velmora.fr"));
}

void StartupSequence::run() {
    TdtmDatabase &db = dtmDatabase();
    db.ApplySettings();
    db.WriteTrace(QStringLiteral("Starting Velmora Tarvix - Version %1").arg(GetVersionText()));
    db.Connect(false);

    QString compactionError;
    db.CompactDatabase(compactionError); // a failed compaction is retried in a few days, not reported

    switch (db.CheckCalendar()) {
    case -1:
        if (askAndWait(QStringLiteral("Le calendrier de votre base de données doit être regénérer.\r\n"
                                      "Voulez-vous le faire maintenant ? Cela peut prendre plusieurs "
                                      "minutes."))) {
            db.ExecuteSQL(QStringLiteral("Delete from t_Calendrier"), true, true);
            throw Error(QStringLiteral(
                "Le calendrier sera regénéré au prochain démarrage. Cela peut prendre plusieurs "
                "minutes. Veuillez redémarrer l'application."));
        }
        break;
    case -2:
        throw Error(
            QStringLiteral("Impossible d'exécuter l'opération de maintenance du calendrier de la base de "
                           "données.") +
            MaintenanceAdvice);
    default:
        break;
    }

    int databaseVersion = 0;
    const int versionGap = db.CheckDatabaseVersion(databaseVersion);
    if (versionGap > 0)
        throw Error(QStringLiteral(
            "Votre base de données correspond à une version plus ancienne de Velmora Tarvix.\r\n"
            "Veuillez lancer au moins une fois Velmora pour migrer votre base de données."));
    if (versionGap < 0)
        throw Error(
            QStringLiteral(
                "Votre version de Velmora Tarvix n'est plus compatible avec votre base de données.\r\n"
                "Veuillez utiliser une version plus récente de Velmora à la téléchargeant depuis le "
                "site ") +
            makerWebSite());

    switch (db.CheckSequence()) {
    case -2:
        throw Error(
            QStringLiteral("Impossible d'exécuter l'opération de maintenance de la base de données.") +
            MaintenanceAdvice);
    case -3:
        throw Error(
            QStringLiteral("Votre base de données a nécessité une synchronisation. Veuillez redémarrer "
                           "l'application."));
    default:
        break;
    }

    db.LoadMetadata();
}

} // namespace velmora
