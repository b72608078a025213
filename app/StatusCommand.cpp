#include "app/StatusCommand.h"

#include "channels/DataModuleSettings.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/IniFile.h"
#include "log/OperationLog.h"
#include "log/RunHistory.h"
#include "log/SyncHealth.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

namespace {

SyncHealth readHealth(const QDateTime &now) {
    SyncHealth unknown;
    unknown.state = HealthState::Unknown;
    unknown.checkedAt = now;

    const QString settingsFile = GetDataFileName(SettingsFileName);
    const QString folder = DataFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        unknown.problem = QStringLiteral("dossier de données introuvable (VELMORA_DATA_DIR, dossier du "
                                         "programme, /var/lib/velmora/, ~/Documents/Velmora/)");
        return unknown;
    }
    QString logFile;
    try {
        IniFile ini(settingsFile);
        ini.load(); // a missing file gives the defaults
        DataModuleSettings settings;
        settings.read(ini);
        logFile = OperationLog::resolveLogFile(settings.logFileName);
    } catch (const std::exception &e) {
        unknown.problem = QStringLiteral("paramètres illisibles (%1) : %2")
                              .arg(QDir::toNativeSeparators(settingsFile), errorMessage(e));
        return unknown;
    }
    try {
        const RunHistoryReader history(logFile);
        return evaluateSyncHealth(history, now);
    } catch (const std::exception &e) {
        unknown.problem = QStringLiteral("historique des mises à jour illisible (%1) : %2")
                              .arg(QDir::toNativeSeparators(logFile), errorMessage(e));
        return unknown;
    }
}

} // namespace

StatusCommand::Outcome StatusCommand::check(bool json) {
    const SyncHealth health = readHealth(currentDateTime());
    return {static_cast<int>(health.state), json ? health.toJson() : health.toText()};
}

} // namespace velmora
