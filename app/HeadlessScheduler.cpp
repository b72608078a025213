#include "app/HeadlessScheduler.h"

#include "common/Clock.h"
#include "common/Error.h"

#include <algorithm>

namespace velmora {

HeadlessScheduler::HeadlessScheduler(Engine &engine, const FormSettings &form, const ModuleSettings &modules,
                                     ErrorHandler onError, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_form(form)
    , m_modules(modules)
    , m_onError(std::move(onError)) {
    // The interval as the window's edit would hold it: a hand-edited file may go beyond the
    // mode's bounds.
    m_form.value = Scheduler::UpdateFrequencyControls(m_form.frequencyMode).applyTo(m_form.value, false);
    m_form.reactiveDelay = std::clamp(m_form.reactiveDelay, FormSettings::MinimumReactiveDelay,
                                      FormSettings::MaximumReactiveDelay);
    m_form.reactivePull =
        std::clamp(m_form.reactivePull, FormSettings::MinimumReactivePull, FormSettings::MaximumReactivePull);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &HeadlessScheduler::onTick);
    // Queued: the engine emits on its own thread, this object lives on the main thread.
    connect(&m_engine, &Engine::runFinished, this, &HeadlessScheduler::onRunFinished, Qt::QueuedConnection);
    connect(
        &m_engine, &Engine::channelActivationChanged, this,
        [this](const ChannelActivation &activation) { m_modules.UpdateModulesVisibility(activation); },
        Qt::QueuedConnection);
}

void HeadlessScheduler::start() {
    m_engine.postAutoUpdateState(m_form.autoUpdate);
    if (m_form.autoUpdate) {
        m_lastActivation = currentDateTime();
        m_reactive.switchedOn(m_lastActivation);
        m_timer.start();
    }
}

void HeadlessScheduler::stop() {
    // For good: a run that ends after this must not re-arm the timer during the shutdown.
    m_stopped = true;
    m_timer.stop();
}

void HeadlessScheduler::onTick() {
    if (m_stopped)
        return;
    UpdateRunParameters parameters;
    parameters.scheduled = true;
    parameters.simulation = false;
    parameters.autoUpdateActive = true;
    parameters.modules = m_modules;
    try {
        const QDateTime now = currentDateTime();
        if (!m_scheduler.tick(m_form, m_lastActivation, now)) {
            const std::optional<UpdateRunParameters> reactive = m_reactive.tick(m_form, m_modules, now);
            if (!reactive)
                return;
            parameters = *reactive;
        }
    } catch (const std::exception &e) {
        // A hand-edited starting time fails every tick: say it once, not every second.
        const QString message = errorMessage(e);
        if (message != m_lastError) {
            // Unattended: the operation log is where staff look for why a run did not start.
            m_engine.postLog(QStringLiteral("Erreur : ") + message, LogKind::Error);
            if (m_onError)
                m_onError(message);
        }
        m_lastError = message;
        return;
    }
    m_timer.stop();
    m_running = true;
    m_engine.postRun(parameters);
}

void HeadlessScheduler::onRunFinished(const UpdateRunResult &result) {
    m_running = false;
    m_modules = result.modules;
    m_reactive.runFinished(result);
    if (result.autoUpdateActive && !m_stopped) {
        // Only a scheduled run restores automatic updates, which moves the intervals' reference.
        if (result.kind == RunKind::Full)
            m_lastActivation = result.end;
        m_timer.start();
    }
}

} // namespace velmora
