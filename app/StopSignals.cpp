#include "app/StopSignals.h"

#include "common/HttpClient.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

int signalPipe[2] = {-1, -1};

// Transfers are cut here, not only when the main loop reads the byte: during the start-up the
// main thread may be waiting for the engine, which waits for the maker's server.
void onStopSignal(int) {
    const int savedErrno = errno;
    HttpClient::abortAll();
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void StopSignals::catchSignals() {
    // One socket for the process: the signal handler writes to it whatever object listens.
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

StopSignals::StopSignals(std::function<void()> onStop) {
    catchSignals();
    if (signalPipe[0] < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QSocketNotifier *notifier = m_notifier.get();
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier, onStop = std::move(onStop)] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        HttpClient::abortAll();
        onStop();
    });
}

StopSignals::~StopSignals() = default;

} // namespace velmora
