#include "app/window/WindowRunner.h"

#include "app/Engine.h"
#include "app/EngineThread.h"
#include "app/SetupCommand.h"
#include "app/SetupModel.h"
#include "app/StartupSequence.h"
#include "app/StopSignals.h"
#include "app/window/QtTranslation.h"
#include "app/window/SetupAssistant.h"
#include "app/window/TfrmMain.h"
#include "app/window/WindowFrontEnd.h"
#include "app/window/WindowScreenshots.h"
#include "channels/TdtmMain.h"
#include "common/CommandLine.h"
#include "common/Error.h"
#include "common/SingleInstance.h"
#include "database/DatabaseSettings.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velmora {

namespace {

QString failureText(const EngineThread::Failure &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return errorMessage(e);
    } catch (...) {
        return QStringLiteral("Erreur inconnue");
    }
}

// Ends the loop without asking the windows: quit() would ask them to close, and the tray window
// refuses a close that is not "Sortie".
void endLoop() {
    QCoreApplication::exit(0);
}

// The tray program inside its event loop: the start-up is posted to the engine (its calendar
// question, if any, is a box the loop serves), the window and its tray icon are made when the
// engine has opened the channels, then the maker's configuration is downloaded behind them (a
// server that does not answer must not keep the tray away, and "Sortie" or a stop signal ends
// the download); the loop ends when the window has closed, or once the error that ends the
// start-up has been read.
class WindowSession : public QObject {
public:
    WindowSession(const LaunchOptions &options, InstanceGuard &guard, WindowFrontEnd &front,
                  EngineThread &thread, Engine &engine)
        : m_options(options)
        , m_guard(guard)
        , m_front(front)
        , m_thread(thread)
        , m_engine(engine) {}

    void start() {
        auto start = std::make_shared<EngineStart>();
        auto logFile = std::make_shared<QString>();
        Engine *engine = &m_engine;
        m_thread.call(
            this,
            [engine, start, logFile] {
                StartupSequence::run();
                *start = engine->openChannels();
                if (start->logOpen)
                    *logFile = engine->channelModule()->log().fileName();
            },
            [this, start, logFile](const EngineThread::Failure &failure) {
                if (failure)
                    endAfterError(failureText(failure));
                else
                    started(*start, *logFile);
            });
    }

private:
    void started(const EngineStart &start, const QString &logFile) {
        // A log that cannot be opened was already shown by the channel module.
        if (!start.logOpen) {
            end();
            return;
        }
        try {
            m_window = std::make_unique<TfrmMain>(m_thread, m_engine, start, logFile);
        } catch (const std::exception &e) {
            endAfterError(errorMessage(e));
            return;
        }
        TfrmMain *window = m_window.get();
        m_front.setDialogParent(window);
        connect(&m_guard, &InstanceGuard::instanceMessageReceived, window, &TfrmMain::bringForward);
        connect(
            window, &TfrmMain::closed, qApp, [] { endLoop(); }, Qt::QueuedConnection);
        // A desktop logout or a service manager ends the program as "Sortie" does, without the
        // question: the settings are saved and the stop line written.
        m_stopSignals = std::make_unique<StopSignals>(
            [window] { window->closeWithoutQuestion(TfrmMain::OnSaveFailure::CloseAnyway); });
        refreshConfiguration(start);
        const QString pictures = screenshotFolder();
        if (!pictures.isEmpty()) {
            saveWindowScreenshots(*window, pictures, [this](const QString &failure) {
                if (failure.isEmpty())
                    end();
                else
                    endAfterError(failure);
            });
            return;
        }
        window->showAtStart(m_options.silent || m_guard.startHidden());
        // The menu entry: the window opens, even though its first argument is the autostart's.
        if (m_options.show)
            window->bringForward();
    }

    // Queued on the engine behind nothing else: the activation it brings reaches the window
    // through the engine's signal.
    void refreshConfiguration(const EngineStart &start) {
        auto refreshed = std::make_shared<EngineStart>(start);
        Engine *engine = &m_engine;
        m_thread.call(
            this, [engine, refreshed] { engine->refreshConfiguration(*refreshed); },
            [this](const EngineThread::Failure &failure) {
                if (failure && m_window)
                    m_window->handleError(failureText(failure));
            });
    }

    void endAfterError(const QString &message) {
        m_front.showError(message);
        end();
    }
    // Once the user has read what is shown.
    void end() {
        m_front.whenNoBoxOpen([] { endLoop(); });
    }

    const LaunchOptions &m_options;
    InstanceGuard &m_guard;
    WindowFrontEnd &m_front;
    EngineThread &m_thread;
    Engine &m_engine;
    std::unique_ptr<TfrmMain> m_window;
    // After the window it closes: it goes first.
    std::unique_ptr<StopSignals> m_stopSignals;
};

// Where there is no display (a session over SSH, a service): the modes that need none.
void printNoDisplay(const QString &why, const QString &detail = {}) {
    QString text =
        why + QStringLiteral("\nSans affichage, lancez plutôt :\n"
                             "  velmora-tarvix Headless   le service sans fenêtre, selon la planification "
                             "enregistrée\n"
                             "  velmora-tarvix Run        une mise à jour, puis arrêt\n"
                             "  velmora-tarvix Status     l'état de la synchronisation de chaque canal\n"
                             "velmora-tarvix Help donne la liste des arguments.\n");
    if (!detail.isEmpty())
        text += QStringLiteral("Détail technique : ") + detail.trimmed() + QLatin1Char('\n');
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

// The platform asked of Qt: "-platform name" on the command line (Qt reads it there too), else
// QT_QPA_PLATFORM; empty when Qt takes the desktop's display.
QString chosenPlatform(int argc, char **argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform")
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

// False only when Qt is sure to find no display: it then ends the program in its platform plug-in
// (an abort) before a word of ours could be shown. The X display is the only one named by a
// variable that must be set; any other platform (offscreen, vnc, eglfs, wayland, ...) is Qt's to
// judge, and its failure is caught below.
bool displayMayBeReached(const QString &platform) {
    const bool x = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (platform.trimmed().isEmpty())
        return x || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    for (const QString &entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (entry.section(QLatin1Char(':'), 0, 0).trimmed() != QLatin1String("xcb") || x)
            return true;
    return false;
}

QtMessageHandler previousMessageHandler = nullptr;

// While the application object is made: Qt's fatal error (no platform plug-in could open its
// display) ends the program here, with our words and exit code 2, rather than in an abort.
void platformFailureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type != QtFatalMsg) {
        if (previousMessageHandler)
            previousMessageHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    printNoDisplay(
        QStringLiteral("Affichage inaccessible : la fenêtre de Velmora Tarvix ne peut pas s'ouvrir."),
        message);
    // Nothing is left to save, and the half-made application must not be torn down.
    std::_Exit(2);
}

} // namespace

std::unique_ptr<QCoreApplication> createWindowApplication(int &argc, char **argv) {
    if (!displayMayBeReached(chosenPlatform(argc, argv))) {
        printNoDisplay(
            QStringLiteral("Aucun affichage : la fenêtre de Velmora Tarvix ne peut pas s'ouvrir ici (ni "
                           "DISPLAY ni WAYLAND_DISPLAY n'est défini, comme dans une session SSH)."));
        return nullptr;
    }
    previousMessageHandler = qInstallMessageHandler(platformFailureHandler);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousMessageHandler);
    // The window hides into the tray: only "Sortie" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    installQtTranslation(*application);
    return application;
}

int runWindow(const LaunchOptions &options, InstanceGuard &guard) {
    // Without usable settings for the hotel database the set-up assistant opens instead of an
    // error; the program goes on once it has made them. Settings named on the command line are
    // a script's, whose error is shown as it is. The assistant writes where the lookup found the
    // settings, which is where the program then reads them.
    if (FindCmdLineValue(QStringLiteral("db")) < 0 && FindCmdLineValue(QStringLiteral("database")) < 0) {
        const QString databaseConfigFile = DatabaseConfigFile();
        if (SetupModel::isNeeded(databaseConfigFile) &&
            !runSetupAssistant(SetupCommand::folderOfSettings(databaseConfigFile)))
            return 0;
    }
    WindowFrontEnd front;
    setFrontEnd(&front);
    {
        EngineThread thread;
        // Before any loop runs and asking nothing: a plain wait.
        Engine *engine = Engine::create(thread);
        {
            WindowSession session(options, guard, front, thread, *engine);
            session.start();
            QApplication::exec();
        }
        // The rest of the shutdown (Engine.h has its order): after the loop, nobody to show it to.
        try {
            Engine::destroy(thread, engine);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", errorMessage(e).toUtf8().constData());
        }
    }
    setFrontEnd(nullptr);
    return 0;
}

} // namespace velmora
