#include "app/HeadlessRunner.h"

#include "app/EngineThread.h"
#include "app/HeadlessFrontEnd.h"
#include "app/StartupSequence.h"
#include "common/Error.h"
#include "common/HttpClient.h"
#include "database/TdtmDatabase.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop through a socket the loop watches; transfers in
// progress are cut so that the stop never outlasts a service manager's timeout.
void installStopSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        HttpClient::abortAll();
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int runHeadless(const LaunchOptions &options, InstanceGuard &) {
    HeadlessFrontEnd front(options.regenerateCalendar);
    setFrontEnd(&front);
    EngineThread engine;
    int exitCode = 0;
    try {
        engine.callAndWait([] { StartupSequence::run(); });
        if (options.mode == LaunchOptions::Mode::Headless) {
            installStopSignals();
            QCoreApplication::exec();
        }
    } catch (const std::exception &e) {
        front.showError(errorMessage(e));
        exitCode = 2;
    }
    engine.callAndWait([] { destroyDtmDatabase(); });
    setFrontEnd(nullptr);
    return exitCode;
}

} // namespace velmora
