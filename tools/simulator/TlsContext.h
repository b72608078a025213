#pragma once

#include <QByteArray>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;

namespace velmora::sim {

// The server side of the simulator's TLS mode: one certificate and its private key (PEM texts),
// TLS 1.2 or later. Throws std::runtime_error when either cannot be read or they do not match.
class TlsContext {
public:
    TlsContext(const QByteArray &certificatePem, const QByteArray &keyPem);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    SSL_CTX *get() const { return m_context; }

private:
    SSL_CTX *m_context = nullptr;
};

} // namespace velmora::sim
