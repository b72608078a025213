#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace velmora::sim::testing {

// A bare TCP client for looking at the simulator's side of HTTP byte for byte.
class RawConnection {
public:
    explicit RawConnection(quint16 port); // connected to 127.0.0.1:port; reads time out after 10 s
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool isConnected() const { return m_socket >= 0; }
    void send(const QByteArray &bytes);
    QByteArray readSome();  // what is there (waiting for at least one byte); empty at the end
    QByteArray readToEnd(); // everything until the server closes

private:
    int m_socket = -1;
};

// Sends `request` and returns everything the server answers until it closes.
QByteArray exchange(quint16 port, const QByteArray &request);

} // namespace velmora::sim::testing
