#pragma once

#include "tools/simulator/SimulatedResponse.h"

#include <QByteArray>
#include <sys/types.h>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace velmora::sim {

class SimulatorState;

// One accepted client connection, served on a thread of its own: reads one request, answers it
// (after its delay) and closes. Every wait also watches the simulator's stop descriptor, so a
// stop ends a delayed answer or a stalled exchange at once.
class SimulatorConnection {
public:
    // Takes ownership of `socket` (non-blocking); `tls` null means plain HTTP.
    SimulatorConnection(int socket, SSL_CTX *tls, int stopDescriptor, SimulatorState &state);
    ~SimulatorConnection();
    SimulatorConnection(const SimulatorConnection &) = delete;
    SimulatorConnection &operator=(const SimulatorConnection &) = delete;

    void serve();

    static QByteArray reasonPhrase(int status);
    static QByteArray format(const SimulatedResponse &response);
    // The status line and headers alone; without Content-Length when the body never ends.
    static QByteArray formatHead(const SimulatedResponse &response);

private:
    enum class Wait { Ready, Stopped, TimedOut };
    Wait waitFor(short events, int timeoutMs);
    bool handshake();
    ssize_t receive(char *buffer, size_t size); // > 0 bytes, 0 end of stream, < 0 failure or stop
    bool sendAll(const QByteArray &data);
    bool delay(int milliseconds); // false when the simulator stops or the client leaves
    void closeGracefully();
    bool stopped();
    void sendSlowly(const SimulatedResponse &response); // trickled or endless answers

    int m_socket;
    SSL *m_ssl = nullptr;
    SSL_CTX *m_tls;
    int m_stop;
    SimulatorState &m_state;
};

} // namespace velmora::sim
