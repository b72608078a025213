#include "app/window/WindowRunner.h"

#include "app/Engine.h"
#include "app/EngineThread.h"
#include "app/StartupSequence.h"
#include "app/StopSignals.h"
#include "app/window/TfrmMain.h"
#include "app/window/WindowFrontEnd.h"
#include "app/window/WindowScreenshots.h"
#include "channels/TdtmMain.h"
#include "common/Error.h"
#include "common/SingleInstance.h"
#include "database/TdtmDatabase.h"

#include <QApplication>
#include <cstdio>

namespace velmora {

std::unique_ptr<QCoreApplication> createWindowApplication(int &argc, char **argv) {
    auto application = std::make_unique<QApplication>(argc, argv);
    // The window hides into the tray: only "Sortie" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    return application;
}

int runWindow(const LaunchOptions &options, InstanceGuard &guard) {
    WindowFrontEnd front;
    setFrontEnd(&front);
    EngineThread thread;
    Engine *engine = nullptr;
    try {
        thread.callAndWait([] { StartupSequence::run(); });
        engine = Engine::create(thread);
        EngineStart start;
        QString logFile;
        thread.callAndWait([&] {
            start = engine->startUp();
            logFile = engine->channelModule()->log().fileName();
        });
        // A log that cannot be opened was already shown by the channel module.
        if (start.logOpen) {
            TfrmMain window(thread, *engine, start, logFile);
            front.setDialogParent(&window);
            QObject::connect(&guard, &InstanceGuard::instanceMessageReceived, &window,
                             &TfrmMain::bringForward);
            QObject::connect(&window, &TfrmMain::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            // A desktop logout or a service manager ends the program as "Sortie" does, without the
            // question: the settings are saved and the stop line written.
            const StopSignals stopSignals([&window] {
                try {
                    window.closeWithoutQuestion();
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "%s\n", errorMessage(e).toUtf8().constData());
                }
                QCoreApplication::quit();
            });
            const QString pictures = screenshotFolder();
            if (!pictures.isEmpty()) {
                saveWindowScreenshots(window, pictures);
            } else {
                window.showAtStart(options.silent || guard.startHidden());
                QApplication::exec();
            }
        }
    } catch (const std::exception &e) {
        front.showError(errorMessage(e));
    }
    try {
        if (engine)
            Engine::destroy(thread, engine); // the stop line, the module's sections, dtmDatabase last
        else
            thread.callAndWait([] { destroyDtmDatabase(); });
    } catch (const std::exception &e) {
        front.showError(errorMessage(e));
    }
    setFrontEnd(nullptr);
    return 0;
}

} // namespace velmora
