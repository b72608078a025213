#include "tools/simulator/SimulatorServer.h"

#include "tools/simulator/SimulatorConnection.h"
#include "tools/simulator/TlsContext.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::sim {

namespace {

// A client that leaves while an answer is being written must not kill the process with SIGPIPE
// (TLS writes cannot pass MSG_NOSIGNAL); the signal stays pending on the thread and goes with it.
void blockBrokenPipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

[[noreturn]] void failWithErrno(const std::string &what) {
    throw std::runtime_error("simulator: " + what + ": " + std::strerror(errno));
}

} // namespace

SimulatorServer::SimulatorServer(SimulatorState &state, std::unique_ptr<TlsContext> tls, quint16 port)
    : m_state(state)
    , m_tls(std::move(tls)) {
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (m_stop < 0)
        failWithErrno("eventfd");
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0) {
        ::close(m_stop);
        failWithErrno("socket");
    }
    const int reuse = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 ||
        ::listen(m_listener, 64) < 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) < 0) {
        const int error = errno;
        ::close(m_listener);
        ::close(m_stop);
        errno = error;
        failWithErrno("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptConnections(); });
}

SimulatorServer::~SimulatorServer() {
    const eventfd_t one = 1;
    ::eventfd_write(m_stop, one);
    m_acceptor.join();
    ::close(m_listener);
    ::close(m_stop);
}

void SimulatorServer::acceptConnections() {
    blockBrokenPipe();
    for (;;) {
        pollfd descriptors[2] = {{m_listener, POLLIN, 0}, {m_stop, POLLIN, 0}};
        const int ready = ::poll(descriptors, 2, 1000);
        if (ready < 0 && errno != EINTR)
            break;
        if (descriptors[1].revents)
            break;
        joinFinishedWorkers();
        if (ready <= 0 || !descriptors[0].revents)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            continue; // EAGAIN, a client gone before being accepted, out of descriptors: try again
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto connection =
            std::make_shared<SimulatorConnection>(client, m_tls ? m_tls->get() : nullptr, m_stop, m_state);
        m_workers.push_back({std::thread([connection, done] {
                                 blockBrokenPipe();
                                 connection->serve();
                                 done->store(true);
                             }),
                             done});
    }
    // Stopping: every connection sees the stop descriptor too and ends its wait.
    for (Worker &worker : m_workers)
        worker.thread.join();
    m_workers.clear();
}

void SimulatorServer::joinFinishedWorkers() {
    for (auto worker = m_workers.begin(); worker != m_workers.end();) {
        if (worker->done->load()) {
            worker->thread.join();
            worker = m_workers.erase(worker);
        } else {
            ++worker;
        }
    }
}

} // namespace velmora::sim
