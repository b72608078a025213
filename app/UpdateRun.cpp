#include "app/UpdateRun.h"

#include "app/DataFolderLock.h"
#include "app/DownloadsInFlight.h"
#include "channels/TdtmMain.h"
#include "common/ChannelSettings.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "database/TdtmDatabase.h"

#include <QDir>
#include <QSet>
#include <map>

namespace velmora {

// One plan being carried out: what the loop knows between its steps.
struct UpdateRun::RunState {
    // One channel's block: from its first step of the plan to its last.
    struct Block {
        bool begun = false;
        bool ended = false;
        // Its last step came while a download was still running: its row waits for the end of
        // the late downloads.
        bool awaiting = false;
        bool uploadFailed = false;
        QStringList failures; // the messages of its failed steps, in order
        RunRecord record;
    };

    RunState(const RunPlan &plan, const UpdateRunParameters &parameters)
        : plan(plan)
        , parameters(parameters) {}

    const RunPlan &plan;
    const UpdateRunParameters &parameters;
    UpdateRunResult result;
    bool opened = false;
    bool stopped = false;
    bool uploadsNeeded = true;       // until a planning test or a look finds no change
    std::map<QString, Block> blocks; // references stay valid as blocks are added
    // The downloads side by side: started at the first Download step; those whose answer is
    // not stored yet (still running once the uploads went: late).
    bool downloadsStarted = false;
    std::unique_ptr<DownloadsInFlight> downloads;
    std::map<QString, BookingRetrieval::Download> pending;
    bool lateStored = false; // a late download stored a booking version
    // The channels a reactive run passes (their failure's wait is not over), and those whose
    // planning did not change since their own reference (a look's).
    QSet<QString> passed;
    QSet<QString> upToDate;
};

const QString UpdateRun::StoppedMessage =
    QStringLiteral("Mise à jour interrompue à la demande de l'utilisateur");
const QString UpdateRun::LockedMessage =
    QStringLiteral("Une autre mise à jour est en cours pour ce dossier de données.");
const QString UpdateRun::PushLine =
    QStringLiteral("Modification de planning détectée : envoi des disponibilités");
const QString UpdateRun::PullLine = QStringLiteral("Récupération programmée des réservations");
const QString UpdateRun::NewBookingsLine =
    QStringLiteral("Nouvelles réservations internet : envoi des disponibilités");
const QString UpdateRun::LookFailedLine =
    QStringLiteral("Erreur lors de la recherche des modifications de planning");
const QString UpdateRun::LateBookingsLine =
    QStringLiteral("Réservations internet arrivées après l'envoi : nouvel envoi des disponibilités");

QString UpdateRun::lockFileMessage(const QString &path) {
    return QStringLiteral("Impossible de créer le fichier de verrou %1 : vérifiez les droits d'écriture "
                          "sur le dossier de données.")
        .arg(QDir::toNativeSeparators(path));
}

UpdateRun::UpdateRun(TdtmMain &module, LastSuccessfulRun &lastSuccessfulRun, Hooks hooks)
    : m_module(module)
    , m_lastSuccessfulRun(lastSuccessfulRun)
    , m_hooks(std::move(hooks)) {}

QString UpdateRun::autoUpdateLine(bool active) {
    return active ? QStringLiteral("Mises à jour automatiques activées")
                  : QStringLiteral("Mises à jour automatiques désactivées");
}

QString UpdateRun::noPlanningChangeLine(const QDateTime &since) {
    // The French form whatever the service's locale: no English month, no zone name.
    return QStringLiteral("Aucune modification de planning detectée depuis le %1").arg(toFrenchText(since));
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

ChannelActivation UpdateRunResult::activation() const {
    ChannelActivation activation;
    for (const ChannelRunResult &entry : channels)
        activation.insert(entry.channel, entry.activated);
    return activation;
}

RunPlan UpdateRun::planOf(const UpdateRunParameters &parameters, bool bookingsFirst) {
    switch (parameters.kind) {
    case RunKind::Push:
        return RunPlan::push(bookingsFirst);
    case RunKind::Pull:
        return RunPlan::pull(bookingsFirst);
    case RunKind::Full:
        break;
    }
    return RunPlan::full(parameters.scheduled, parameters.autoUpdateActive, bookingsFirst);
}

UpdateRunResult UpdateRun::execute(const UpdateRunParameters &parameters) {
    return execute(planOf(parameters, m_module.bookingsFirst()), parameters);
}

UpdateRunResult UpdateRun::execute(const RunPlan &plan, const UpdateRunParameters &parameters) {
    RunState state(plan, parameters);
    UpdateRunResult &result = state.result;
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
    const qint64 startMs = monotonicMs();
    if (parameters.kind != RunKind::Full)
        for (auto waiting = parameters.waitingSince.cbegin(); waiting != parameters.waitingSince.cend();
             ++waiting)
            state.passed.insert(waiting.key());
    // The stop request is not cleared here but where the run is asked for: a stop that came
    // since (a service stop, "Stop !", the window closing) stops this run too.

    DataFolderLock lock;
    if (!lock.tryLock(0)) {
        if (lock.heldByAnother() && plan.defersWhenHeld) {
            // Another run is in progress (this program's or another's): wait for the next look.
            result.outcome = RunOutcome::Deferred;
        } else {
            result.outcome = RunOutcome::Skipped;
            open(state);
            runError(state, lock.heldByAnother() ? LockedMessage : lockFileMessage(lock.path()));
        }
        finish(state);
        return std::move(state.result);
    }

    // The error that ended the steps, if any: the rows of the channels it cut short say it.
    QString runFailure;
    for (qsizetype i = 0; i < plan.steps.size(); ++i) {
        if (plan.steps[i].kind != RunStep::Kind::Look && !state.opened)
            open(state);
        StepEnd end = StepEnd::Passed;
        try {
            end = runStep(i, state);
        } catch (const std::exception &e) {
            // A step that a stop cut short (the configuration's download) ends as a stop.
            if (stopRequested(state))
                break;
            runFailure = errorMessage(e);
            runError(state, runFailure, failureKindOf(e));
            break;
        }
        if (end == StepEnd::Ended || (end == StepEnd::Worked && stopRequested(state)))
            break;
    }

    if (state.downloads) {
        if (!state.stopped && runFailure.isEmpty()) {
            settleLateDownloads(state);
            if (stopAsked())
                stopRequested(state);
        }
        // Whatever still runs is cut, its thread joined: nothing outlives the run.
        state.downloads.reset();
    }
    if (state.opened) {
        recordCutShortChannels(state, runFailure);
        // A channel that failed half-way counts the bookings it stored before its failure.
        for (ChannelRunResult &entry : result.channels)
            entry.counts = m_module.channel(entry.channel).counts;
    }
    if (state.stopped)
        result.outcome = RunOutcome::Stopped;
    else if (!result.errorText.isEmpty())
        result.outcome = RunOutcome::Failed;
    else
        result.outcome = state.opened ? RunOutcome::Succeeded : RunOutcome::Idle;
    if (result.outcome == RunOutcome::Succeeded && plan.uploads() && state.uploadsNeeded &&
        !parameters.simulation)
        result.uploaded = result.start;

    // A stopped run sends nothing more (the stop may be a service stop that must end soon), but
    // a stopped pull (a reactive cycle) reports what it stored of the channel the report counts:
    // its report is sent only when it stored, and the maker counts those bookings from it only. The report is
    // a job of its own, abandoned if the program leaves first.
    const bool somethingToReport = !result.errorText.isEmpty() || storedVersions() > 0;
    if (state.opened && plan.reportsCounters &&
        (!state.stopped || (parameters.kind != RunKind::Full && reportedVersions() > 0)) &&
        (somethingToReport || !plan.reportsOnlyWhenNotEmpty) &&
        !(onlyRepeatsFailures(state, runFailure) && !parameters.failureReportDue)) {
        try {
            result.reported = true;
            m_module.ReportCounters(result.errorText);
            if (plan.movesLastSuccessfulRun && result.errorText.isEmpty())
                m_lastSuccessfulRun.set(result.start, startMs);
        } catch (const std::exception &e) {
            result.generalError = errorMessage(e);
        }
    }
    lock.unlock();
    finish(state);
    return std::move(state.result);
}

UpdateRun::StepEnd UpdateRun::runStep(qsizetype index, RunState &state) {
    UpdateRunResult &result = state.result;
    switch (state.plan.steps[index].kind) {
    case RunStep::Kind::WaitingAnswers:
        return storeWaitingBookings(state);
    case RunStep::Kind::Database:
        m_module.WriteLog(QStringLiteral("Velmora Database : ") + dtmDatabase().DatabaseFullName());
        return StepEnd::Worked;
    case RunStep::Kind::PurgeLog:
        m_module.WriteLog(QStringLiteral("Purge du fichier de log"));
        m_module.PurgeLog();
        m_module.WriteLog(QStringLiteral("Purge terminée"));
        return StepEnd::Worked;
    case RunStep::Kind::PurgeSejourInternet: {
        const int purged = m_module.PurgeSejourInternet(state.parameters.modules.purgeSejourInternetDays);
        if (purged > 0)
            m_module.WriteLog(QStringLiteral("%1 ancien(s) séjour(s) internet purgé(s)").arg(purged));
        return StepEnd::Worked;
    }
    case RunStep::Kind::Configuration:
        m_module.UpdateConfiguration(true);
        takeActivation(result);
        result.modules.UpdateModulesVisibility(result.activation());
        if (m_hooks.activationChanged)
            m_hooks.activationChanged(result.activation());
        if (m_hooks.refreshCaption)
            m_hooks.refreshCaption();
        return StepEnd::Worked;
    case RunStep::Kind::PlanningTest:
        // The first successful run of the process is the first reference: until then, every
        // run uploads.
        if (m_lastSuccessfulRun.isValid() && !m_module.HasPlanningChanges(m_lastSuccessfulRun.planningSince(
                                                 currentDateTime(), monotonicMs()))) {
            state.uploadsNeeded = false;
            m_module.WriteLog(noPlanningChangeLine(m_lastSuccessfulRun.start));
        }
        return StepEnd::Worked;
    case RunStep::Kind::Look:
        return look(state);
    case RunStep::Kind::NewBookingsTest:
        state.uploadsNeeded = storedVersions() > 0;
        if (state.uploadsNeeded)
            m_module.WriteLog(NewBookingsLine);
        return StepEnd::Passed;
    case RunStep::Kind::Upload:
    case RunStep::Kind::Download:
        return runChannelStep(index, state);
    }
    return StepEnd::Passed;
}

bool UpdateRun::onlyRepeatsFailures(RunState &state, const QString &runFailure) const {
    // A reactive cycle that stored nothing and met only the failures of channels already failing.
    if (state.parameters.kind == RunKind::Full || state.stopped || !runFailure.isEmpty() ||
        !state.result.lookFailure.isEmpty() || storedVersions() > 0)
        return false;
    bool failed = false;
    for (const auto &[channel, block] : state.blocks) {
        if (block.failures.isEmpty())
            continue;
        if (!state.parameters.failingChannels.contains(channel))
            return false;
        failed = true;
    }
    return failed;
}

UpdateRun::StepEnd UpdateRun::look(RunState &state) {
    const UpdateRunParameters &parameters = state.parameters;
    // Each channel against its own reference; a channel whose failure's wait is not over against
    // the moment of its failure: only a newer change makes it go now.
    QStringList channels;
    QList<QDateTime> sinces;
    for (const ChannelDefinition &channel : channelTable()) {
        channels << channel.id;
        sinces << (parameters.waitingSince.contains(channel.id)
                       ? parameters.waitingSince.value(channel.id)
                       : parameters.channelSince.value(channel.id, parameters.planningSince));
    }
    QList<bool> changes(channels.size(), false);
    try {
        changes = m_module.HasPlanningChanges(sinces);
    } catch (const std::exception &e) {
        // Nothing is known to have changed: no run line, only the failure.
        const QString message = errorMessage(e);
        if (!state.parameters.previousLookFailed) {
            m_module.WriteLog(LookFailedLine, LogKind::Error);
            m_module.WriteLog(QStringLiteral("Erreur : ") + message, LogKind::Error);
        }
        state.result.lookFailure = message;
        state.result.errorText += message + QStringLiteral("; ");
        state.result.failureKind = failureKindOf(e);
    }
    bool changed = false;
    for (qsizetype i = 0; i < channels.size(); ++i) {
        const QString &channel = channels.at(i);
        if (!changes.value(i)) {
            state.upToDate.insert(channel);
            continue;
        }
        if (state.passed.remove(channel))
            state.result.rearmed << channel;
        // A channel passed while it waits holds no change for this look.
        changed = true;
    }
    if (changed)
        return StepEnd::Passed;
    state.uploadsNeeded = false;
    return state.opened ? StepEnd::Passed : StepEnd::Ended;
}

UpdateRun::StepEnd UpdateRun::runChannelStep(qsizetype index, RunState &state) {
    const RunStep &step = state.plan.steps[index];
    UpdateRunResult &result = state.result;
    const ChannelModuleSettings &settings = result.modules.channel(step.channel);
    RunState::Block &block = state.blocks[step.channel];
    if (!settings.checked || block.ended || state.passed.contains(step.channel))
        return StepEnd::Passed;
    const ChannelDefinition &channel = channelDefinition(step.channel);
    bool worked = false;
    try {
        beginBlock(state, channel.id);
        if (step.kind == RunStep::Kind::Download && sideBySide(state)) {
            result.downloadAttempted = true;
            // The first Download step starts them all; the channel's outcome is on its block.
            if (!state.downloadsStarted)
                worked = downloadSideBySide(state);
        } else if (step.kind == RunStep::Kind::Download) {
            result.downloadAttempted = true;
            m_module.GetBookings(channel.id, state.parameters.simulation, settings.roomTypeNumber());
            block.record.downloaded = worked = true;
        } else if (state.uploadsNeeded && !state.upToDate.contains(channel.id)) {
            block.record.availabilitiesSent =
                m_module.UpdateAvailability(channel.id, state.parameters.simulation, settings.optimised,
                                            settings.dayCount, settings.roomTypeNumber());
            block.record.uploaded = worked = true;
        } else if (!state.parameters.simulation && state.result.lookFailure.isEmpty()) {
            // A test found nothing new to send: the channel's availabilities are still those last
            // sent. (A look that failed found nothing either way.)
            block.record.upToDate = true;
        }
        if (index == state.plan.lastStepOf(channel.id))
            closeBlock(state, channel.id);
    } catch (const std::exception &e) {
        if (stopAsked()) {
            // The stop cut the exchange: its error is the stop's, not the channel's. The loop
            // reads the stop next and ends the run.
            block.record.stopped = true;
            endBlock(state, channel.id);
            return StepEnd::Worked;
        }
        channelFailed(state, channel.id, e);
        if (step.kind == RunStep::Kind::Upload)
            block.uploadFailed = true;
        // A failed download leaves the channel's upload to go: what is known must still reach
        // the channel (a room closed at the hotel must be closed there too). Any other failure,
        // and a channel's last step, end its block.
        if (step.kind != RunStep::Kind::Download || index == state.plan.lastStepOf(channel.id))
            closeBlock(state, channel.id);
        return StepEnd::Worked;
    }
    return worked ? StepEnd::Worked : StepEnd::Passed;
}

bool UpdateRun::sideBySide(const RunState &state) {
    return state.plan.downloadsSideBySide && !state.parameters.simulation;
}

void UpdateRun::beginBlock(RunState &state, const QString &channel) {
    RunState::Block &block = state.blocks[channel];
    if (block.begun)
        return;
    block.begun = true;
    block.record.runStart = state.result.start;
    block.record.channel = channel;
    block.record.origin = state.result.origin();
    block.record.start = currentDateTime();
    m_module.WriteLog(channelDefinition(channel).startLine);
}

void UpdateRun::closeBlock(RunState &state, const QString &channel) {
    RunState::Block &block = state.blocks[channel];
    if (!state.pending.empty()) {
        // A download still runs: the block has no more steps, its row waits for that download.
        block.ended = true;
        block.awaiting = true;
        return;
    }
    if (block.failures.isEmpty())
        m_module.WriteLog(QStringLiteral("Mise à jour du module %1 terminée avec succès")
                              .arg(channelDefinition(channel).displayName));
    endBlock(state, channel);
}

void UpdateRun::channelFailed(RunState &state, const QString &channel, const std::exception &failure) {
    const QString message = errorMessage(failure);
    m_module.WriteLog(QStringLiteral("Erreur lors de la mise à jour du module ") +
                          channelDefinition(channel).displayName,
                      LogKind::Error);
    m_module.WriteLog(QStringLiteral("Erreur : %1 : %2").arg(channel, message), LogKind::Error);
    state.result.errorText += QStringLiteral("%1 : %2; ").arg(channel, message);
    RunState::Block &block = state.blocks[channel];
    if (block.failures.isEmpty())
        block.record.failureKind = failureKindOf(failure);
    block.failures << message;
}

bool UpdateRun::downloadSideBySide(RunState &state) {
    state.downloadsStarted = true;
    state.downloads = std::make_unique<DownloadsInFlight>(m_module.httpOptions());
    // Every ticked channel's request first, in the plan's order: each begins its block, stores
    // what its inbox held and sends its request; the answers are then stored as they come.
    QStringList order;
    for (const RunStep &step : state.plan.steps) {
        if (step.kind != RunStep::Kind::Download)
            continue;
        const ChannelModuleSettings &settings = state.result.modules.channel(step.channel);
        RunState::Block &block = state.blocks[step.channel];
        if (!settings.checked || block.ended || order.contains(step.channel) ||
            state.passed.contains(step.channel))
            continue;
        beginBlock(state, step.channel);
        try {
            const std::optional<BookingRetrieval::Download> download =
                m_module.beginBookings(step.channel, false, settings.roomTypeNumber());
            if (stopAsked())
                return true; // the loop reads it
            if (download) {
                state.downloads->start(step.channel, download->url, download->body);
                state.pending.emplace(step.channel, *download);
                order << step.channel;
            } else {
                block.record.downloaded = true;
            }
        } catch (const std::exception &e) {
            if (stopAsked())
                return true;
            channelFailed(state, step.channel, e);
        }
    }
    // The uploads wait at most this long; an answer that came is stored whole, in the plan's order.
    const auto deadline =
        DownloadsInFlight::Clock::now() + std::chrono::seconds(m_module.bookingsWaitSeconds());
    for (const QString &channel : order) {
        if (!state.downloads->waitFor(channel, deadline, [this] { return stopAsked(); }))
            continue; // late, or a stop: the loop reads it
        storeDownload(state, channel);
        if (stopAsked())
            return true;
    }
    return true;
}

void UpdateRun::storeDownload(RunState &state, const QString &channel) {
    const BookingRetrieval::Download download = state.pending.at(channel);
    state.pending.erase(channel);
    RunState::Block &block = state.blocks[channel];
    try {
        m_module.finishBookings(download, state.downloads->take(channel));
        block.record.downloaded = true;
    } catch (const std::exception &e) {
        if (stopAsked())
            return;
        channelFailed(state, channel, e);
    }
}

void UpdateRun::settleLateDownloads(RunState &state) {
    // The late answers, in the plan's order, stored as each ends.
    for (const RunStep &step : state.plan.steps) {
        if (step.kind != RunStep::Kind::Download || !state.pending.contains(step.channel))
            continue;
        if (!state.downloads->waitFor(step.channel, std::nullopt, [this] { return stopAsked(); }))
            return;
        const int before = storedVersions();
        storeDownload(state, step.channel);
        if (stopAsked())
            return;
        if (storedVersions() > before)
            state.lateStored = true;
    }
    // A late booking must be held back by every channel now, not at the next run: every upload
    // of the plan goes again (a channel whose upload failed in this run excepted).
    if (state.lateStored) {
        m_module.WriteLog(LateBookingsLine);
        state.uploadsNeeded = true;
        for (const RunStep &step : state.plan.steps) {
            if (step.kind != RunStep::Kind::Upload)
                continue;
            const ChannelModuleSettings &settings = state.result.modules.channel(step.channel);
            RunState::Block &block = state.blocks[step.channel];
            if (!settings.checked || !block.begun || block.uploadFailed || !block.awaiting)
                continue;
            try {
                block.record.availabilitiesSent = m_module.UpdateAvailability(
                    step.channel, false, settings.optimised, settings.dayCount, settings.roomTypeNumber());
                block.record.uploaded = true;
                block.record.upToDate = false;
            } catch (const std::exception &e) {
                if (stopAsked())
                    return;
                channelFailed(state, step.channel, e);
                block.uploadFailed = true;
            }
            if (stopAsked())
                return;
        }
    }
    for (const RunStep &step : state.plan.steps)
        if (step.isChannelWork() && state.blocks[step.channel].awaiting)
            closeBlock(state, step.channel);
}

UpdateRun::StepEnd UpdateRun::storeWaitingBookings(RunState &state) {
    // A simulation stores nothing: the answers wait for the next real run.
    if (state.parameters.simulation)
        return StepEnd::Passed;
    bool worked = false;
    for (const ChannelState &channel : m_module.channels()) {
        const ChannelDefinition &definition = channel.definition;
        try {
            // Whatever the channel's tick and settings are now: the answer came while they were
            // set, and its bookings are real.
            if (!m_module.hasWaitingBookings(definition.id))
                continue;
            worked = true;
            if (!m_module.storeWaitingBookings(definition.id,
                                               state.result.modules.channel(definition.id).roomTypeNumber()))
                return StepEnd::Worked; // a stop: the loop reads it
        } catch (const std::exception &e) {
            if (stopAsked())
                return StepEnd::Worked;
            const QString message = errorMessage(e);
            m_module.WriteLog(QStringLiteral("Erreur lors de la mise à jour du module ") +
                                  definition.displayName,
                              LogKind::Error);
            m_module.WriteLog(QStringLiteral("Erreur : %1 : %2").arg(definition.id, message), LogKind::Error);
            state.result.errorText += QStringLiteral("%1 : %2; ").arg(definition.id, message);
            // The channel's row, when the run writes one, says it too.
            RunState::Block &block = state.blocks[definition.id];
            if (block.failures.isEmpty())
                block.record.failureKind = failureKindOf(e);
            block.failures << message;
        }
    }
    return worked ? StepEnd::Worked : StepEnd::Passed;
}

void UpdateRun::open(RunState &state) {
    if (state.opened)
        return;
    state.opened = true;
    for (const QString &line : state.plan.openingLines)
        m_module.WriteLog(line);
}

bool UpdateRun::stopAsked() const {
    // A stop signal cuts the transfers before the front end asks the run to stop.
    return m_module.StopRequested || m_module.transfersAborted() || HttpClient::aborting();
}

bool UpdateRun::stopRequested(RunState &state) {
    if (!stopAsked())
        return false;
    state.stopped = true;
    m_module.WriteLog(StoppedMessage);
    state.result.errorText += StoppedMessage + QStringLiteral("; ");
    return true;
}

void UpdateRun::runError(RunState &state, const QString &message, FailureKind kind) {
    m_module.WriteLog(QStringLiteral("Erreur lors de la mise à jour"), LogKind::Error);
    m_module.WriteLog(QStringLiteral("Erreur : ") + message, LogKind::Error);
    state.result.errorText += message + QStringLiteral("; ");
    state.result.ownFailure = message;
    state.result.failureKind = kind;
}

void UpdateRun::endBlock(RunState &state, const QString &channel, const QString &reason) {
    RunState::Block &block = state.blocks[channel];
    block.ended = true;
    block.awaiting = false;
    QStringList texts = block.failures;
    if (!reason.isEmpty()) {
        if (texts.isEmpty())
            block.record.failureKind = state.result.failureKind;
        texts << reason;
    }
    block.record.errorText = texts.join(QStringLiteral("; "));
    recordChannel(block.record, state.result);
}

int UpdateRun::reportedVersions() const {
    int stored = 0;
    for (const ChannelState &channel : m_module.channels())
        if (channel.definition.reportsCounters)
            stored += channel.counts.total();
    return stored;
}

int UpdateRun::storedVersions() const {
    // The counts were cleared at the run's start, and only the downloads raise them.
    int stored = 0;
    for (const ChannelState &channel : m_module.channels())
        stored += channel.counts.total();
    return stored;
}

void UpdateRun::recordCutShortChannels(RunState &state, const QString &reason) {
    if (reason.isEmpty() && !state.stopped)
        return;
    const QDateTime now = currentDateTime();
    for (const ChannelRunResult &entry : state.result.channels) {
        const RunState::Block block = state.blocks[entry.channel];
        if ((block.ended && !block.awaiting) || !state.result.modules.channel(entry.channel).checked ||
            state.passed.contains(entry.channel) || state.plan.lastStepOf(entry.channel) < 0)
            continue;
        if (!block.begun) {
            // Never reached: a row with no work.
            RunState::Block &unreached = state.blocks[entry.channel];
            unreached.record.runStart = state.result.start;
            unreached.record.channel = entry.channel;
            unreached.record.origin = state.result.origin();
            unreached.record.start = now;
        }
        // A stop is no failure of the channel: the row says it was stopped.
        state.blocks[entry.channel].record.stopped = state.stopped;
        endBlock(state, entry.channel, reason);
    }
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

void UpdateRun::finish(RunState &state) {
    UpdateRunResult &result = state.result;
    if (state.opened) {
        m_module.WriteLog(QStringLiteral("Fin de la mise à jour"));
        for (const QString &line : state.plan.closingLines)
            m_module.WriteLog(line);
    }
    // Every way out: the run's end, and the connections closed when they are not kept (a
    // failure there becomes the run's general error unless it already has one).
    result.end = currentDateTime();
    try {
        dtmDatabase().releaseConnectionsIfNotKept();
    } catch (const std::exception &e) {
        if (result.generalError.isEmpty())
            result.generalError = errorMessage(e);
    }
}

void UpdateRun::takeActivation(UpdateRunResult &result) {
    for (ChannelRunResult &entry : result.channels)
        entry.activated = m_module.channel(entry.channel).settings.activated;
}

} // namespace velmora
