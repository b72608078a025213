#include "app/window/WindowRunner.h"

#include "app/EngineThread.h"
#include "app/StartupSequence.h"
#include "app/window/WindowFrontEnd.h"
#include "common/Error.h"
#include "common/SingleInstance.h"
#include "database/TdtmDatabase.h"

#include <QApplication>

namespace velmora {

std::unique_ptr<QCoreApplication> createWindowApplication(int &argc, char **argv) {
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return application;
}

int runWindow(const LaunchOptions &, InstanceGuard &) {
    WindowFrontEnd front;
    setFrontEnd(&front);
    EngineThread engine;
    try {
        engine.callAndWait([] { StartupSequence::run(); });
        QApplication::exec();
    } catch (const std::exception &e) {
        front.showError(errorMessage(e));
    }
    engine.callAndWait([] { destroyDtmDatabase(); });
    setFrontEnd(nullptr);
    return 0;
}

} // namespace velmora
