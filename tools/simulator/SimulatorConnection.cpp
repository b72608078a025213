#include "tools/simulator/SimulatorConnection.h"

#include "tools/simulator/HttpRequestParser.h"
#include "tools/simulator/SimulatorState.h"

#include <cerrno>
#include <chrono>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::sim {

SimulatorConnection::SimulatorConnection(int socket, SSL_CTX *tls, int stopDescriptor, SimulatorState &state)
    : m_socket(socket)
    , m_tls(tls)
    , m_stop(stopDescriptor)
    , m_state(state) {}

SimulatorConnection::~SimulatorConnection() {
    if (m_ssl)
        SSL_free(m_ssl);
    ::close(m_socket);
    ERR_clear_error(); // OpenSSL's error queue is per thread; leave it empty
}

QByteArray SimulatorConnection::reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Unknown";
    }
}

QByteArray SimulatorConnection::formatHead(const SimulatedResponse &response) {
    QByteArray message = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                         (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) +
                         "\r\n";
    if (!response.contentType.isEmpty())
        message += "Content-Type: " + response.contentType + "\r\n";
    if (!response.endless)
        message += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers)
        message += name + ": " + value + "\r\n";
    message += "Connection: close\r\n\r\n";
    return message;
}

QByteArray SimulatorConnection::format(const SimulatedResponse &response) {
    return formatHead(response) + response.body;
}

bool SimulatorConnection::stopped() {
    pollfd descriptor{m_stop, POLLIN, 0};
    return ::poll(&descriptor, 1, 0) != 0;
}

void SimulatorConnection::sendSlowly(const SimulatedResponse &response) {
    if (!sendAll(formatHead(response)))
        return;
    const QByteArray body = response.body.isEmpty() && response.endless ? QByteArray("x") : response.body;
    if (response.trickleMs <= 0) {
        while (!stopped() && sendAll(body)) {
        }
        return;
    }
    do {
        for (const char byte : body)
            if (!sendAll(QByteArray(1, byte)) || !delay(response.trickleMs))
                return;
    } while (response.endless);
    closeGracefully();
}

SimulatorConnection::Wait SimulatorConnection::waitFor(short events, int timeoutMs) {
    pollfd descriptors[2] = {{m_socket, events, 0}, {m_stop, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(descriptors, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || descriptors[1].revents)
            return Wait::Stopped;
        if (ready == 0)
            return Wait::TimedOut;
        return Wait::Ready;
    }
}

bool SimulatorConnection::handshake() {
    m_ssl = SSL_new(m_tls);
    if (!m_ssl || SSL_set_fd(m_ssl, m_socket) != 1)
        return false;
    for (;;) {
        const int result = SSL_accept(m_ssl);
        if (result == 1)
            return true;
        const int error = SSL_get_error(m_ssl, result);
        if (error == SSL_ERROR_WANT_READ && waitFor(POLLIN, -1) == Wait::Ready)
            continue;
        if (error == SSL_ERROR_WANT_WRITE && waitFor(POLLOUT, -1) == Wait::Ready)
            continue;
        return false; // refused by the client (untrusted certificate) or stopped
    }
}

ssize_t SimulatorConnection::receive(char *buffer, size_t size) {
    for (;;) {
        if (m_ssl) {
            const int count = SSL_read(m_ssl, buffer, static_cast<int>(size));
            if (count > 0)
                return count;
            const int error = SSL_get_error(m_ssl, count);
            if (error == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (error == SSL_ERROR_WANT_READ && waitFor(POLLIN, -1) == Wait::Ready)
                continue;
            if (error == SSL_ERROR_WANT_WRITE && waitFor(POLLOUT, -1) == Wait::Ready)
                continue;
            return -1;
        }
        const ssize_t count = ::recv(m_socket, buffer, size, 0);
        if (count >= 0)
            return count;
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLIN, -1) == Wait::Ready)
            continue;
        return -1;
    }
}

bool SimulatorConnection::sendAll(const QByteArray &data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        const size_t remaining = static_cast<size_t>(data.size() - sent);
        if (m_ssl) {
            const int count = SSL_write(m_ssl, data.constData() + sent,
                                        static_cast<int>(std::min<size_t>(remaining, 1 << 20)));
            if (count > 0) {
                sent += count;
                continue;
            }
            const int error = SSL_get_error(m_ssl, count);
            if (error == SSL_ERROR_WANT_WRITE && waitFor(POLLOUT, -1) == Wait::Ready)
                continue;
            if (error == SSL_ERROR_WANT_READ && waitFor(POLLIN, -1) == Wait::Ready)
                continue;
            return false;
        }
        const ssize_t count = ::send(m_socket, data.constData() + sent, remaining, MSG_NOSIGNAL);
        if (count > 0) {
            sent += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLOUT, -1) == Wait::Ready)
            continue;
        return false; // the client left (it may refuse an answer too large for it)
    }
    return true;
}

bool SimulatorConnection::delay(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return true;
        // Only a hang-up of the client counts here: its bytes, if any, are not read any more.
        pollfd descriptors[2] = {{m_socket, POLLRDHUP, 0}, {m_stop, POLLIN, 0}};
        const int ready = ::poll(descriptors, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || descriptors[1].revents || descriptors[0].revents)
            return false;
    }
}

void SimulatorConnection::closeGracefully() {
    if (m_ssl)
        SSL_shutdown(m_ssl);
    ::shutdown(m_socket, SHUT_WR);
    // Waiting for the client to close first keeps the answer from being cut by a reset.
    char discard[4096];
    while (waitFor(POLLIN, 2000) == Wait::Ready) {
        const ssize_t count = ::recv(m_socket, discard, sizeof discard, 0);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
    }
}

void SimulatorConnection::serve() {
    if (m_tls && !handshake())
        return;

    QByteArray received;
    bool continueSent = false;
    HttpRequestParser::Result parsed;
    static constexpr size_t chunk = 64 * 1024;
    auto buffer = std::make_unique<char[]>(chunk);
    for (;;) {
        const ssize_t count = receive(buffer.get(), chunk);
        if (count <= 0)
            return;
        received.append(buffer.get(), count);
        parsed = HttpRequestParser::parse(received);
        if (parsed.state != HttpRequestParser::State::Incomplete)
            break;
        if (parsed.expectsContinue && !continueSent) {
            continueSent = true;
            if (!sendAll("HTTP/1.1 100 Continue\r\n\r\n"))
                return;
        }
    }

    if (parsed.state == HttpRequestParser::State::Malformed) {
        SimulatedResponse bad;
        bad.status = 400;
        bad.body = "Bad Request";
        bad.contentType = "text/plain; charset=utf-8";
        if (sendAll(format(bad)))
            closeGracefully();
        return;
    }

    const SimulatedResponse response = m_state.answer(parsed.request);
    if (response.delayMs > 0 && !delay(response.delayMs))
        return;
    if (response.dropConnection)
        return;
    if (response.trickleMs > 0 || response.endless) {
        sendSlowly(response);
        return;
    }
    if (sendAll(format(response)))
        closeGracefully();
}

} // namespace velmora::sim
