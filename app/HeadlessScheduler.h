#pragma once

#include "app/Engine.h"
#include "app/FormSettings.h"
#include "app/ModuleSettings.h"
#include "app/ReactiveMode.h"
#include "app/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

namespace velmora {

// The scheduler of the "Headless" mode: the window's one-second timer without the window. It
// lives on the main thread, asks the Scheduler at every tick and posts scheduled runs to the
// engine; while a run is in progress the timer is stopped, and it restarts at the run's end,
// which becomes the reference of the minute and hour intervals. The schedule and the channel
// grid are those of the settings file, as the window would use them (the interval brought into
// its mode's bounds). A tick that starts no scheduled run may start a run of the reactive mode
// (ReactiveMode), which leaves the scheduler's reference where it was.
class HeadlessScheduler : public QObject {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(const QString &message)>;

    HeadlessScheduler(Engine &engine, const FormSettings &form, const ModuleSettings &modules,
                      ErrorHandler onError, QObject *parent = nullptr);

    // SetAutoUpdateState with the stored state: its log line, and the timer armed when on.
    void start();
    // Stops for good (the program is ending): no tick, no re-arming after a run in progress.
    void stop();

    const FormSettings &form() const { return m_form; }
    const ModuleSettings &modules() const { return m_modules; }
    bool isRunning() const { return m_running; }

private:
    void onTick();
    void onRunFinished(const UpdateRunResult &result);

    Engine &m_engine;
    FormSettings m_form;
    ModuleSettings m_modules;
    ErrorHandler m_onError;
    Scheduler m_scheduler;
    ReactiveMode m_reactive;
    QTimer m_timer;
    QDateTime m_lastActivation;
    QString m_lastError;
    bool m_running = false;
    bool m_stopped = false;
};

} // namespace velmora
