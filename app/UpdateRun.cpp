#include "app/UpdateRun.h"

#include "app/DataFolderLock.h"
#include "channels/TdtmMain.h"
#include "common/ChannelSettings.h"
#include "common/Clock.h"
#include "common/Error.h"
#include "database/TdtmDatabase.h"

#include <QDir>
#include <QLocale>

namespace velmora {

namespace {

// Thrown between steps when a stop was requested; deliberately not a std::exception, so the
// channel blocks' error handlers let it through to the run.
struct RunStopped {};

// The end of every kind of run: its time, and the connections closed when they are not kept (a
// failure there becomes the run's general error unless it already has one).
void finishRun(UpdateRunResult &result) {
    result.end = currentDateTime();
    try {
        dtmDatabase().releaseConnectionsIfNotKept();
    } catch (const std::exception &e) {
        if (result.generalError.isEmpty())
            result.generalError = errorMessage(e);
    }
}

} // namespace

const QString UpdateRun::StoppedMessage =
    QStringLiteral("Mise à jour interrompue à la demande de l'utilisateur");
const QString UpdateRun::LockedMessage =
    QStringLiteral("Une autre mise à jour est en cours pour ce dossier de données.");
const QString UpdateRun::PushLine =
    QStringLiteral("Modification de planning détectée : envoi des disponibilités");
const QString UpdateRun::PullLine = QStringLiteral("Récupération programmée des réservations");
const QString UpdateRun::LookFailedLine =
    QStringLiteral("Erreur lors de la recherche des modifications de planning");

QString UpdateRun::lockFileMessage(const QString &path) {
    return QStringLiteral("Impossible de créer le fichier de verrou %1 : vérifiez les droits d'écriture "
                          "sur le dossier de données.")
        .arg(QDir::toNativeSeparators(path));
}

UpdateRun::UpdateRun(TdtmMain &module, QDateTime &lastSuccessfulRun, Hooks hooks)
    : m_module(module)
    , m_lastSuccessfulRun(lastSuccessfulRun)
    , m_hooks(std::move(hooks)) {}

QString UpdateRun::autoUpdateLine(bool active) {
    return active ? QStringLiteral("Mises à jour automatiques activées")
                  : QStringLiteral("Mises à jour automatiques désactivées");
}

QString UpdateRun::noPlanningChangeLine(const QDateTime &since) {
    // Formatted as one moment: a zone in the long time format is then the one of that moment,
    // not the one in force when the line is written.
    const QLocale locale = QLocale::system();
    return QStringLiteral("Aucune modification de planning detectée depuis le %1")
        .arg(locale.toString(since, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
                                        locale.timeFormat(QLocale::LongFormat)));
}

bool UpdateRun::stopRequested(UpdateRunResult &result) {
    if (result.stopped || !m_module.StopRequested)
        return false;
    result.stopped = true;
    m_module.WriteLog(StoppedMessage);
    result.errorText += StoppedMessage + QStringLiteral("; ");
    return true;
}

const ChannelRunResult &UpdateRunResult::channel(const QString &id) const {
    for (const ChannelRunResult &entry : channels)
        if (entry.channel == id)
            return entry;
    throw Error(QStringLiteral("Canal inconnu : %1").arg(id));
}

RunOrigin UpdateRunResult::origin() const {
    switch (kind) {
    case RunKind::Push:
        return RunOrigin::ReactivePush;
    case RunKind::Pull:
        return RunOrigin::ReactivePull;
    case RunKind::Full:
        break;
    }
    if (simulation)
        return RunOrigin::Simulation;
    return scheduled ? RunOrigin::Scheduled : RunOrigin::Manual;
}

void UpdateRun::runError(UpdateRunResult &result, const QString &message) {
    m_module.WriteLog(QStringLiteral("Erreur lors de la mise à jour"));
    m_module.WriteLog(QStringLiteral("Erreur : ") + message);
    result.errorText += message + QStringLiteral("; ");
}

ChannelActivation UpdateRunResult::activation() const {
    ChannelActivation activation;
    for (const ChannelRunResult &entry : channels)
        activation.insert(entry.channel, entry.activated);
    return activation;
}

void UpdateRun::takeActivation(UpdateRunResult &result) {
    for (ChannelRunResult &entry : result.channels)
        entry.activated = m_module.channel(entry.channel).settings.activated;
}

UpdateRunResult UpdateRun::execute(const UpdateRunParameters &parameters) {
    UpdateRunResult result;
    result.kind = parameters.kind;
    result.scheduled = parameters.scheduled;
    result.simulation = parameters.simulation;
    result.modules = parameters.modules;
    result.autoUpdateActive = parameters.autoUpdateActive;
    for (ChannelState &channel : m_module.channels()) {
        channel.counts = {};
        result.channels.append({channel.id(), channel.settings.activated, {}, {}});
    }
    result.start = currentDateTime();
    // The stop request is not cleared here but where the run is asked for: a stop that came
    // since (a service stop, "Stop !", the window closing) stops this run too.
    if (parameters.kind != RunKind::Full) {
        executeReactive(parameters, result);
        return result;
    }

    m_module.WriteLog(autoUpdateLine(false));
    m_module.WriteLog(QStringLiteral("Debut de la mise à jour"));

    // The error that ended the run before its channels, if any: the skipped channels' rows say it.
    QString runFailure;
    const auto runError = [&](const QString &message) {
        if (runFailure.isEmpty())
            runFailure = message;
        this->runError(result, message);
    };

    DataFolderLock lock;
    if (!lock.tryLock(0)) {
        result.skipped = true;
        runError(lock.heldByAnother() ? LockedMessage : lockFileMessage(lock.path()));
    } else {
        try {
            try {
                const auto checkStop = [&] {
                    if (stopRequested(result))
                        throw RunStopped{};
                };
                m_module.WriteLog(QStringLiteral("Velmora Database : ") + dtmDatabase().DatabaseFullName());
                checkStop();
                m_module.WriteLog(QStringLiteral("Purge du fichier de log"));
                m_module.PurgeLog();
                m_module.WriteLog(QStringLiteral("Purge terminée"));
                checkStop();
                const int purged = m_module.PurgeSejourInternet(parameters.modules.purgeSejourInternetDays);
                if (purged > 0)
                    m_module.WriteLog(QStringLiteral("%1 ancien(s) séjour(s) internet purgé(s)").arg(purged));
                checkStop();
                m_module.UpdateConfiguration(true);
                takeActivation(result);
                result.modules.UpdateModulesVisibility(result.activation());
                if (m_hooks.activationChanged)
                    m_hooks.activationChanged(result.activation());
                if (m_hooks.refreshCaption)
                    m_hooks.refreshCaption();
                checkStop();

                // A scheduled run uploads only when the hotel's planning changed since the last
                // successful run; the first one of the process always uploads.
                bool uploadNeeded = true;
                if (parameters.scheduled && m_lastSuccessfulRun.isValid())
                    uploadNeeded = m_module.HasPlanningChanges(m_lastSuccessfulRun);
                if (!uploadNeeded)
                    m_module.WriteLog(noPlanningChangeLine(m_lastSuccessfulRun));

                for (const ChannelDefinition &channel : channelTable()) {
                    if (!result.modules.channel(channel.id).checked)
                        continue;
                    checkStop();
                    runChannel(channel, parameters, uploadNeeded, true, result);
                }
                checkStop();
                if (uploadNeeded && !parameters.simulation && result.errorText.isEmpty())
                    result.uploaded = result.start;
            } catch (const std::exception &e) {
                runError(errorMessage(e));
            }
        } catch (const RunStopped &) {
            // the line and the piece of error text are already there
        }
        recordSkippedChannels(result.stopped ? StoppedMessage : runFailure, result);
        // A channel that failed half-way counts the bookings it stored before its failure.
        for (ChannelRunResult &entry : result.channels)
            entry.counts = m_module.channel(entry.channel).counts;

        // A stopped run sends nothing more: the stop may be a service stop that must end soon.
        if (!result.stopped) {
            try {
                m_module.ReportCounters(result.errorText);
                if (result.errorText.isEmpty())
                    m_lastSuccessfulRun = result.start;
            } catch (const std::exception &e) {
                result.generalError = errorMessage(e);
            }
        }
        lock.unlock();
    }

    m_module.WriteLog(QStringLiteral("Fin de la mise à jour"));
    m_module.WriteLog(autoUpdateLine(parameters.autoUpdateActive));
    finishRun(result);
    return result;
}

void UpdateRun::executeReactive(const UpdateRunParameters &parameters, UpdateRunResult &result) {
    const bool push = parameters.kind == RunKind::Push;
    // Every way out: the run's end, and the connections closed when they are not kept.
    const auto finish = [&result] { finishRun(result); };
    DataFolderLock lock;
    if (!lock.tryLock(0)) {
        result.skipped = true;
        if (lock.heldByAnother()) {
            // Another run is in progress (this program's or another's): wait for the next look.
            result.deferred = true;
            return;
        }
        m_module.WriteLog(push ? PushLine : PullLine);
        runError(result, lockFileMessage(lock.path()));
        m_module.WriteLog(QStringLiteral("Fin de la mise à jour"));
        finish();
        return;
    }

    if (push) {
        try {
            if (!m_module.HasPlanningChanges(parameters.planningSince)) {
                // The common case, every few seconds: it leaves no trace in the log.
                result.idle = true;
                lock.unlock();
                finish();
                return;
            }
        } catch (const std::exception &e) {
            // Nothing is known to have changed: no push line, only the failure.
            const QString message = errorMessage(e);
            if (!parameters.previousLookFailed) {
                m_module.WriteLog(LookFailedLine);
                m_module.WriteLog(QStringLiteral("Erreur : ") + message);
            }
            result.lookFailure = message;
            result.errorText += message + QStringLiteral("; ");
            lock.unlock();
            finish();
            return;
        }
    }

    m_module.WriteLog(push ? PushLine : PullLine);
    QString runFailure;
    try {
        try {
            m_module.WriteLog(QStringLiteral("Velmora Database : ") + dtmDatabase().DatabaseFullName());
            for (const ChannelDefinition &channel : channelTable()) {
                if (!result.modules.channel(channel.id).checked)
                    continue;
                if (stopRequested(result))
                    throw RunStopped{};
                runChannel(channel, parameters, push, !push, result);
            }
            if (stopRequested(result))
                throw RunStopped{};
        } catch (const std::exception &e) {
            runFailure = errorMessage(e);
            runError(result, runFailure);
        }
    } catch (const RunStopped &) {
        // the line and the piece of error text are already there
    }
    recordSkippedChannels(result.stopped ? StoppedMessage : runFailure, result);
    for (ChannelRunResult &entry : result.channels)
        entry.counts = m_module.channel(entry.channel).counts;
    if (push && !parameters.simulation && result.errorText.isEmpty())
        result.uploaded = result.start;
    // Every downloaded booking is counted in one report: the pull's own.
    if (!push && !result.stopped) {
        try {
            m_module.ReportCounters(result.errorText);
        } catch (const std::exception &e) {
            result.generalError = errorMessage(e);
        }
    }
    lock.unlock();
    m_module.WriteLog(QStringLiteral("Fin de la mise à jour"));
    finish();
}

void UpdateRun::runChannel(const ChannelDefinition &channel, const UpdateRunParameters &parameters,
                           bool upload, bool download, UpdateRunResult &result) {
    const ChannelModuleSettings &settings = result.modules.channel(channel.id);
    RunRecord record;
    record.runStart = result.start;
    record.channel = channel.id;
    record.origin = result.origin();
    record.start = currentDateTime();
    try {
        try {
            m_module.WriteLog(channel.startLine);
            if (upload) {
                record.availabilitiesSent =
                    m_module.UpdateAvailability(channel.id, parameters.simulation, settings.optimised,
                                                settings.dayCount, settings.roomTypeNumber());
                record.uploaded = true;
                if (stopRequested(result))
                    throw RunStopped{};
            }
            if (download) {
                m_module.GetBookings(channel.id, parameters.simulation, settings.roomTypeNumber());
                record.downloaded = true;
            }
            m_module.WriteLog(
                QStringLiteral("Mise à jour du module %1 terminée avec succès").arg(channel.displayName));
        } catch (const std::exception &e) {
            const QString message = errorMessage(e);
            m_module.WriteLog(QStringLiteral("Erreur lors de la mise à jour du module ") +
                              channel.displayName);
            m_module.WriteLog(QStringLiteral("Erreur : %1 : %2").arg(channel.id, message));
            result.errorText += QStringLiteral("%1 : %2; ").arg(channel.id, message);
            record.errorText = message;
        }
    } catch (const RunStopped &) {
        record.errorText = StoppedMessage;
        recordChannel(record, result);
        throw;
    }
    recordChannel(record, result);
}

void UpdateRun::recordChannel(RunRecord record, UpdateRunResult &result) {
    // The channel's counts were cleared at the run's start and it has one block per run: what
    // they hold now is what this block stored, before a failure included.
    record.counts = m_module.channel(record.channel).counts;
    record.end = currentDateTime();
    m_module.appendRunRecord(record);
    for (ChannelRunResult &entry : result.channels)
        if (entry.channel == record.channel)
            entry.record = record;
}

void UpdateRun::recordSkippedChannels(const QString &reason, UpdateRunResult &result) {
    if (reason.isEmpty())
        return;
    const QDateTime now = currentDateTime();
    for (const ChannelRunResult &entry : result.channels) {
        if (entry.record.runStart.isValid() || !result.modules.channel(entry.channel).checked)
            continue;
        RunRecord record;
        record.runStart = result.start;
        record.channel = entry.channel;
        record.origin = result.origin();
        record.start = now;
        record.errorText = reason;
        recordChannel(record, result);
    }
}

} // namespace velmora
