#pragma once

#include <QtGlobal>
#include <atomic>
#include <list>
#include <memory>
#include <thread>

namespace velmora::sim {

class SimulatorState;
class TlsContext;

// The listening socket of the simulator on 127.0.0.1 and its threads: one accepts, one serves
// each connection. Plain sockets and poll(), so that it runs in any process, with or without a
// Qt application object. Destruction stops everything and joins every thread.
class SimulatorServer {
public:
    // Listens on `port` (0: a free one) and starts accepting; `tls` null means plain HTTP.
    // Throws std::runtime_error when the port cannot be bound.
    SimulatorServer(SimulatorState &state, std::unique_ptr<TlsContext> tls, quint16 port);
    ~SimulatorServer();
    SimulatorServer(const SimulatorServer &) = delete;
    SimulatorServer &operator=(const SimulatorServer &) = delete;

    quint16 port() const { return m_port; }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void acceptConnections();
    void joinFinishedWorkers();

    SimulatorState &m_state;
    std::unique_ptr<TlsContext> m_tls;
    int m_listener = -1;
    int m_stop = -1; // an eventfd that becomes readable, for good, when the server stops
    quint16 m_port = 0;
    std::thread m_acceptor;
    std::list<Worker> m_workers; // touched by the accepting thread only
};

} // namespace velmora::sim
