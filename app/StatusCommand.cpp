#include "app/StatusCommand.h"

#include "app/ModuleSettings.h"

#include "channels/DataModuleSettings.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/IniFile.h"
#include "log/LogAccess.h"
#include "log/OperationLog.h"
#include "log/RunHistory.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

QString shown(const QString &path) {
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

// Why a path cannot be used, from errno, in French for the cases a monitoring user meets.
QString systemReason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("accès refusé");
    case ENOENT:
        return QStringLiteral("introuvable");
    case ENOTDIR:
        return QStringLiteral("n'est pas un dossier");
    default:
        return QStringLiteral("erreur du système (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// 0 when `path` can be read (and, for a folder, searched); errno otherwise.
int accessError(const QString &path, int mode) {
    return ::access(QFile::encodeName(path).constData(), mode) == 0 ? 0 : errno;
}

// 0 when `path` exists, ENOENT when it does not, another errno when it cannot be looked at.
int existenceError(const QString &path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? 0 : errno;
}

SyncHealth unknownHealth(const QDateTime &now, const HealthLimits &limits, const QString &problem) {
    SyncHealth unknown;
    unknown.state = HealthState::Unknown;
    unknown.checkedAt = now;
    unknown.limits = limits;
    unknown.problem = problem;
    return unknown;
}

QString notFoundProblem() {
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_DATA_DIR");
    if (!fromEnvironment.isEmpty())
        return QStringLiteral("dossier de données introuvable : %1 (VELMORA_DATA_DIR)")
            .arg(shown(fromEnvironment));
    QStringList tried;
    for (const QString &folder : dataFolderCandidates())
        tried << shown(folder + SettingsFileName);
    return QStringLiteral("dossier de données introuvable : VELMORA_DATA_DIR non défini et aucun de ces "
                          "fichiers : %1")
        .arg(tried.join(QStringLiteral(", ")));
}

// The channels ticked in the settings' grid. The grid's section is named after the hotel
// database, which Status does not open: it is read when the file holds exactly one.
std::optional<QStringList> tickedChannels(const IniFile &ini) {
    const QString base = ModuleSettings::section({});
    QStringList grids;
    for (const QString &section : ini.sections())
        if (section.compare(base, Qt::CaseInsensitive) == 0 ||
            section.startsWith(base + QLatin1Char('_'), Qt::CaseInsensitive))
            grids << section;
    if (grids.size() != 1)
        return std::nullopt;
    ModuleSettings modules;
    modules.read(ini, grids.first().mid(base.size() + 1));
    QStringList ticked;
    for (const ChannelDefinition &channel : channelTable())
        if (modules.channel(channel.id).checked)
            ticked << channel.id;
    return ticked;
}

SyncHealth readHistoryHealth(const QDateTime &now, const HealthLimits &limits) {
    const QString settingsFile = GetDataFileName(SettingsFileName);
    const QString folder = DataFolder();
    if (folder.isEmpty())
        return unknownHealth(now, limits, notFoundProblem());
    if (const int error = existenceError(folder);
        error == ENOENT || (error == 0 && !QFileInfo(folder).isDir()))
        return unknownHealth(now, limits, notFoundProblem());
    if (const int error = accessError(folder, R_OK | X_OK))
        return unknownHealth(
            now, limits,
            QStringLiteral("dossier de données illisible (%1) : %2").arg(shown(folder), systemReason(error)));

    // The settings name the log file; a monitoring user may not read them (mode 0600): the
    // history is then looked for where the program keeps it by default.
    QString logFile;
    QString settingsUnread;
    std::optional<QStringList> ticked; // none: every channel of the history
    try {
        DataModuleSettings settings;
        const int refused = existenceError(settingsFile) == 0 ? accessError(settingsFile, R_OK) : 0;
        if (refused != 0) {
            settingsUnread = QStringLiteral("paramètres illisibles (%1) : %2, fichier de log par défaut")
                                 .arg(shown(settingsFile), systemReason(refused));
        } else {
            IniFile ini(settingsFile);
            ini.load(); // a missing file gives the defaults
            settings.read(ini);
            ticked = tickedChannels(ini);
        }
        logFile = OperationLog::resolveLogFile(settings.logFileName);
    } catch (const std::exception &e) {
        return unknownHealth(
            now, limits,
            QStringLiteral("paramètres illisibles (%1) : %2").arg(shown(settingsFile), errorMessage(e)));
    }

    if (const int error = existenceError(logFile); error == ENOENT) {
        if (!settingsUnread.isEmpty()) {
            // The first update makes the folder's sub-folders (its log, its inbox): a folder
            // that has none was set up and never run, wherever its settings put the log.
            if (QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) {
                SyncHealth never =
                    unknownHealth(now, limits, NoUpdateYet + QStringLiteral(" (%1)").arg(shown(logFile)));
                never.state = HealthState::Critical;
                return never;
            }
            return unknownHealth(now, limits,
                                 QStringLiteral("historique des mises à jour introuvable (%1) ; %2")
                                     .arg(shown(logFile), settingsUnread));
        }
    } else if (const int unreadable = error != 0 ? error : accessError(logFile, R_OK)) {
        return unknownHealth(now, limits,
                             QStringLiteral("historique des mises à jour illisible (%1) : %2")
                                 .arg(shown(logFile), systemReason(unreadable)));
    } else if (!QFileInfo(logFile).isFile()) {
        // A FIFO would hold the reading forever, a device would be read as a database.
        return unknownHealth(now, limits,
                             QStringLiteral("historique des mises à jour illisible (%1) : n'est pas un "
                                            "fichier ordinaire")
                                 .arg(shown(logFile)));
    }
    try {
        const RunHistoryReader history(logFile);
        SyncHealth health = evaluateSyncHealth(history, now, limits, ticked);
        if (health.state == HealthState::Unknown)
            health.problem = QStringLiteral("historique des mises à jour illisible (%1) : %2")
                                 .arg(shown(logFile), health.problem);
        else if (health.channels.isEmpty())
            health.problem += QStringLiteral(" (%1)").arg(shown(logFile));
        return health;
    } catch (const std::exception &e) {
        return unknownHealth(now, limits,
                             QStringLiteral("historique des mises à jour illisible (%1) : %2")
                                 .arg(shown(logFile), errorMessage(e)));
    }
}

// The history's health, and what the engine said of the log it could not write: the rows read
// are then those written before, and the sync goes on without them.
SyncHealth readHealth(const QDateTime &now, const HealthLimits &limits) {
    SyncHealth health = readHistoryHealth(now, limits);
    if (const std::optional<QString> inaccessible = logInaccessibleReason())
        health.addNote(HealthState::Warning, QStringLiteral("journal inaccessible : ") + *inaccessible);
    return health;
}

} // namespace

std::optional<qint64> StatusCommand::parseLimit(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})([smh])$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 number = match.captured(1).toLongLong();
    const QChar unit = match.captured(2).at(0).toLower();
    return number * (unit == QLatin1Char('h') ? 3600 : unit == QLatin1Char('m') ? 60 : 1);
}

StatusCommand::Options StatusCommand::parseOptions(const QString &format) {
    Options options;
    if (format.isEmpty())
        return options;
    for (const QString &word : format.split(QLatin1Char(','))) {
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        if (equals < 0) {
            if (word.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0)
                options.json = true;
            else if (options.unknownWord.isEmpty())
                options.unknownWord = word;
            continue;
        }
        const QString name = word.left(equals);
        const std::optional<qint64> seconds = parseLimit(word.mid(equals + 1));
        const bool warning = name.compare(QLatin1String("warning"), Qt::CaseInsensitive) == 0;
        const bool critical = name.compare(QLatin1String("critical"), Qt::CaseInsensitive) == 0;
        if ((!warning && !critical) || !seconds) {
            if (options.malformed.isEmpty())
                options.malformed =
                    QStringLiteral(
                        "limite mal formée : %1 (warning=<durée> ou critical=<durée>, une durée étant "
                        "un nombre entier suivi de s, m ou h, par exemple warning=30m,critical=2h)")
                        .arg(word);
            continue;
        }
        (warning ? options.limits.warningSeconds : options.limits.criticalSeconds) = *seconds;
    }
    // A monitoring plugin answers on its standard output whatever it was asked: the word it does
    // not know makes the state UNKNOWN, as a limit that cannot be used does.
    if (!options.unknownWord.isEmpty())
        options.malformed =
            QStringLiteral("format d'état inconnu : %1 (json, warning=<durée>, critical=<durée>)")
                .arg(options.unknownWord);
    else if (options.malformed.isEmpty() && options.limits.warningSeconds > options.limits.criticalSeconds)
        // A warning limit past the critical one would never warn of an age.
        options.malformed = QStringLiteral("limites incohérentes : warning=%1 s dépasse critical=%2 s (la "
                                           "limite d'avertissement ne peut dépasser la limite critique)")
                                .arg(options.limits.warningSeconds)
                                .arg(options.limits.criticalSeconds);
    return options;
}

StatusCommand::Outcome StatusCommand::check(const Options &options) {
    const QDateTime now = currentDateTime();
    const SyncHealth health = options.malformed.isEmpty()
                                  ? readHealth(now, options.limits)
                                  : unknownHealth(now, options.limits, options.malformed);
    return {static_cast<int>(health.state), options.json ? health.toJson() : health.toText()};
}

StatusCommand::Outcome StatusCommand::check(bool json) {
    Options options;
    options.json = json;
    return check(options);
}

} // namespace velmora
