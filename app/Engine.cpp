#include "app/Engine.h"

#include "app/DataFolderLock.h"
#include "app/EngineThread.h"
#include "channels/TdtmMain.h"
#include "common/DataFolder.h"
#include "common/Error.h"
#include "common/IniFile.h"
#include "common/SaveFormStorage.h"
#include "common/Version.h"
#include "database/TdtmDatabase.h"

namespace velmora {

namespace {

const QString ApplicationTitle = QStringLiteral("Velmora Tarvix");
// How long a save waits for the data folder's lock. Saves of two programs hold it for
// milliseconds; a holder that keeps it longer is another program's run, which never writes the
// settings file, so the save then goes ahead (the file is replaced atomically either way).
constexpr int SettingsLockWaitMs = 1000;

QString settingsFileName() {
    return GetDataFileName(SettingsFileName);
}

} // namespace

Engine *Engine::create(EngineThread &thread) {
    qRegisterMetaType<velmora::UpdateRunParameters>();
    qRegisterMetaType<velmora::UpdateRunResult>();
    qRegisterMetaType<velmora::ChannelActivation>();
    qRegisterMetaType<velmora::SentAvailability>();
    qRegisterMetaType<velmora::LogKind>();
    Engine *engine = nullptr;
    thread.submit([&] { engine = new Engine; }).get();
    return engine;
}

void Engine::destroy(EngineThread &thread, Engine *engine) {
    thread
        .submit([engine] {
            try {
                engine->shutDown();
            } catch (const std::exception &e) {
                engine->reportError(errorMessage(e));
            }
            delete engine;
        })
        .get();
}

Engine::Engine(QObject *parent)
    : QObject(parent) {}

Engine::~Engine() {
    try {
        shutDown();
    } catch (...) {
        // a destructor has no one to tell; shutDown is called first on every normal path
    }
}

template <typename Work> void Engine::guarded(Work &&work) {
    try {
        work();
    } catch (const std::exception &e) {
        reportError(errorMessage(e));
    }
}

void Engine::reportError(const QString &message) {
    if (m_module)
        m_module->WriteLog(QStringLiteral("Erreur : ") + message, LogKind::Error);
    emit errorOccurred(message);
}

QString Engine::shortCaption(const QString &databaseId) {
    return databaseId.isEmpty() ? ApplicationTitle : ApplicationTitle + QStringLiteral(" - ") + databaseId;
}

QString Engine::windowCaption(const QString &shortCaption, const QString &databaseFullName) {
    return shortCaption + QStringLiteral(" - [%1]").arg(databaseFullName);
}

void Engine::refreshCaption() {
    TdtmDatabase &database = dtmDatabase();
    const QString id = database.isConnected() && m_module ? m_module->GetDatabaseId(false) : QString();
    emit captionChanged(shortCaption(id), database.DatabaseFullName());
}

EngineStart Engine::startUp() {
    EngineStart start = openChannels();
    if (start.logOpen)
        refreshConfiguration(start);
    return start;
}

EngineStart Engine::openChannels() {
    EngineStart start;
    auto module = std::make_unique<TdtmMain>(
        dtmDatabase(), nullptr,
        [this](const QDateTime &when, const QString &text, LogKind kind) { emit logLine(when, text, kind); });
    module->setAvailabilityObserver([this](const SentAvailability &sent) { emit availabilitySent(sent); });
    module->setAnswerAlertsObserver([this](const QString &channel, int count, const QString &firstLine) {
        emit overbookingAlertsRaised(channel, count, firstLine);
    });
    {
        std::lock_guard guard(m_moduleMutex);
        m_module = std::move(module);
    }
    m_shutDown = false;

    refreshCaption();
    const TdtmDatabase &database = dtmDatabase();
    m_databaseId = database.isConnected() ? m_module->GetDatabaseId(false) : QString();
    start.databaseId = m_databaseId;
    start.shortCaption = shortCaption(m_databaseId);
    start.databaseFullName = database.DatabaseFullName();
    start.logOpen = m_module->IsLogOpen();
    if (!start.logOpen)
        return start;

    m_module->WriteLog(
        QStringLiteral("Lancement du programme Velmora Tarvix - Version %1").arg(GetVersionText()));
    // The looks compare with the last real upload, even one of an earlier start: a planning
    // change made while the program was stopped is then pushed at the first look.
    if (const std::optional<QDateTime> lastUpload = m_module->lastRealUploadStart())
        start.lastUpload = *lastUpload;
    IniFile ini(m_module->settingsFile());
    ini.load();
    // Each value the start reads and cannot use is said once per start, here: later reads (a
    // save, a headless save of the activation) say nothing.
    IgnoredSettings ignored = m_module->ignoredSettings();
    start.form.read(ini, &ignored);
    start.modules.read(ini, m_module->GetDatabaseId(false), &ignored);
    for (const IgnoredSetting &setting : ignored)
        m_module->WriteLog(setting.logLine(), LogKind::Warning);

    // The channels' visibility is how their activation survives a restart; the remote
    // configuration then has the last word.
    for (ChannelState &channel : m_module->channels()) {
        channel.settings.activated = start.modules.channel(channel.id()).visible;
        start.roomsKeptBack.insert(channel.id(), channel.settings.roomsKeptBack);
    }
    start.activation = channelActivation();
    return start;
}

void Engine::refreshConfiguration(EngineStart &start) {
    if (!m_module)
        return;
    // The last line before a server that does not answer: the journal shows what is awaited.
    if (!m_module->installationIdentity().serverUrl.isEmpty())
        m_module->WriteLog(QStringLiteral("Téléchargement de la configuration…"));
    m_module->UpdateConfiguration(false);
    start.activation = channelActivation();
    start.modules.UpdateModulesVisibility(start.activation);
    emit channelActivationChanged(start.activation);
}

UpdateRunResult Engine::runUpdate(const UpdateRunParameters &parameters) {
    emit runStarted();
    UpdateRunResult result;
    if (!m_module) {
        result.start = result.end = QDateTime::currentDateTime();
        result.errorText = QStringLiteral("Module des canaux non créé; ");
        result.modules = parameters.modules;
        result.autoUpdateActive = parameters.autoUpdateActive;
    } else {
        UpdateRun::Hooks hooks;
        hooks.activationChanged = [this](const ChannelActivation &activation) {
            emit channelActivationChanged(activation);
        };
        hooks.refreshCaption = [this] { refreshCaption(); };
        // The front ends wait for runFinished to unlock and re-arm their schedulers: it comes
        // whatever leaves the run.
        const auto escaped = [&](const QString &message) {
            result = UpdateRunResult();
            result.start = result.end = QDateTime::currentDateTime();
            result.errorText = message + QStringLiteral("; ");
            result.generalError = message;
            result.modules = parameters.modules;
            result.autoUpdateActive = parameters.autoUpdateActive;
            result.kind = parameters.kind;
            result.scheduled = parameters.scheduled;
            result.simulation = parameters.simulation;
            for (const ChannelState &channel : m_module->channels())
                result.channels.append({channel.id(), channel.settings.activated, channel.counts, {}});
        };
        try {
            result = UpdateRun(*m_module, m_lastSuccessfulRun, hooks).execute(parameters);
        } catch (const std::exception &e) {
            escaped(errorMessage(e));
        } catch (...) {
            escaped(QStringLiteral("Erreur inconnue"));
        }
    }
    emit runFinished(result);
    if (!result.generalError.isEmpty())
        reportError(result.generalError);
    return result;
}

void Engine::saveSettings(const FormSettings &form, const ModuleSettings &modules) {
    writeLog(QStringLiteral("Sauvegarde de la configuration"));
    DataFolderLock lock;
    lock.tryLock(SettingsLockWaitMs);
    IniFile ini(m_module ? m_module->settingsFile() : settingsFileName());
    ini.load();
    form.write(ini);
    modules.write(ini, m_module ? m_module->GetDatabaseId(false) : m_databaseId);
    // The channel passwords live in this file too, enciphered: it stays its owner's.
    ini.setSecret(true);
    SaveFormStorage(ini);
}

Engine::WindowSettings Engine::readSettings() {
    IniFile ini(m_module ? m_module->settingsFile() : settingsFileName());
    ini.load();
    WindowSettings settings;
    settings.form.read(ini);
    settings.modules.read(ini, m_module ? m_module->GetDatabaseId(false) : m_databaseId);
    return settings;
}

void Engine::saveChannelActivation(const ChannelActivation &activation) {
    writeLog(QStringLiteral("Sauvegarde de la configuration"));
    DataFolderLock lock;
    lock.tryLock(SettingsLockWaitMs);
    // Read under the lock: what another program saved until now is kept.
    IniFile ini(m_module ? m_module->settingsFile() : settingsFileName());
    ini.load();
    const QString databaseId = m_module ? m_module->GetDatabaseId(false) : m_databaseId;
    ModuleSettings modules;
    modules.read(ini, databaseId);
    modules.UpdateModulesVisibility(activation);
    modules.writeActivation(ini, databaseId);
    ini.setSecret(true);
    SaveFormStorage(ini);
}

ChannelActivation Engine::channelActivation() const {
    ChannelActivation activation;
    if (m_module)
        for (const ChannelState &channel : m_module->channels())
            activation.insert(channel.id(), channel.settings.activated);
    return activation;
}

void Engine::writeLog(const QString &text, LogKind kind) {
    if (m_module)
        m_module->WriteLog(text, kind);
}

bool Engine::waitForReports(int timeoutMs) {
    return m_module ? m_module->counterReport().waitForReports(timeoutMs) : true;
}

void Engine::shutDown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    std::unique_ptr<TdtmMain> module;
    {
        std::lock_guard guard(m_moduleMutex);
        module = std::move(m_module);
    }
    if (module) {
        module->counterReport().abandonReports();
        // Its destruction saves the channel sections of the settings file.
        DataFolderLock lock;
        lock.tryLock(SettingsLockWaitMs);
        module.reset();
    }
    destroyDtmDatabase();
}

void Engine::postRun(const UpdateRunParameters &parameters) {
    clearStop();
    QMetaObject::invokeMethod(
        this, [this, parameters] { guarded([&] { runUpdate(parameters); }); }, Qt::QueuedConnection);
}

void Engine::postLog(const QString &text, LogKind kind) {
    QMetaObject::invokeMethod(
        this, [this, text, kind] { guarded([&] { writeLog(text, kind); }); }, Qt::QueuedConnection);
}

void Engine::postAutoUpdateState(bool active) {
    postLog(UpdateRun::autoUpdateLine(active));
}

void Engine::postSaveSettings(const FormSettings &form, const ModuleSettings &modules) {
    QMetaObject::invokeMethod(
        this, [this, form, modules] { guarded([&] { saveSettings(form, modules); }); }, Qt::QueuedConnection);
}

void Engine::requestStop() {
    std::lock_guard guard(m_moduleMutex);
    if (m_module)
        m_module->StopRequested = true;
}

void Engine::clearStop() {
    std::lock_guard guard(m_moduleMutex);
    if (m_module) {
        m_module->StopRequested = false;
        m_module->resumeTransfers();
    }
}

void Engine::abortTransfers() {
    std::lock_guard guard(m_moduleMutex);
    if (m_module)
        m_module->abortTransfers();
}

} // namespace velmora
