#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace velmora::sim::testing {

RawConnection::RawConnection(quint16 port) {
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return;
    timeval timeout{10, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

RawConnection::~RawConnection() {
    if (m_socket >= 0)
        ::close(m_socket);
}

void RawConnection::send(const QByteArray &bytes) {
    qsizetype sent = 0;
    while (m_socket >= 0 && sent < bytes.size()) {
        const ssize_t count = ::send(m_socket, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += count;
    }
}

QByteArray RawConnection::readSome() {
    char buffer[65536];
    const ssize_t count = m_socket < 0 ? -1 : ::recv(m_socket, buffer, sizeof buffer, 0);
    return count > 0 ? QByteArray(buffer, count) : QByteArray();
}

QByteArray RawConnection::readToEnd() {
    QByteArray all;
    for (QByteArray part = readSome(); !part.isEmpty(); part = readSome())
        all += part;
    return all;
}

QByteArray exchange(quint16 port, const QByteArray &request) {
    RawConnection connection(port);
    connection.send(request);
    return connection.readToEnd();
}

} // namespace velmora::sim::testing
