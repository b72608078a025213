#include "app/Engine.h"

#include "app/EngineThread.h"
#include "channels/TdtmMain.h"

namespace velmora {

Engine *Engine::create(EngineThread &thread) {
    Engine *engine = nullptr;
    thread.callAndWait([&] { engine = new Engine; });
    return engine;
}

void Engine::destroy(EngineThread &thread, Engine *engine) {
    thread.callAndWait([engine] { delete engine; });
}

Engine::Engine(QObject *parent)
    : QObject(parent) {}

Engine::~Engine() = default;

EngineStart Engine::startUp() {
    return {};
}

UpdateRunResult Engine::runUpdate(const UpdateRunParameters &) {
    return {};
}

void Engine::saveSettings(const FormSettings &, const ModuleSettings &) {}
void Engine::writeLog(const QString &) {}
bool Engine::waitForReports(int) {
    return true;
}
void Engine::shutDown() {}
void Engine::postRun(const UpdateRunParameters &) {}
void Engine::postLog(const QString &) {}
void Engine::postAutoUpdateState(bool) {}
void Engine::postSaveSettings(const FormSettings &, const ModuleSettings &) {}
void Engine::requestStop() {}
QString Engine::shortCaption(const QString &) {
    return {};
}
QString Engine::windowCaption(const QString &, const QString &) {
    return {};
}

} // namespace velmora
