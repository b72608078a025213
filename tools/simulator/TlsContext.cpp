#include "tools/simulator/TlsContext.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <string>

namespace velmora::sim {

namespace {

struct BioDeleter {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct X509Deleter {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<BIO, BioDeleter> memoryBio(const QByteArray &text) {
    return std::unique_ptr<BIO, BioDeleter>(BIO_new_mem_buf(text.constData(), static_cast<int>(text.size())));
}

[[noreturn]] void fail(const std::string &what) {
    char detail[256] = {};
    ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
    ERR_clear_error();
    throw std::runtime_error("simulator: " + what + ": " + detail);
}

} // namespace

TlsContext::TlsContext(const QByteArray &certificatePem, const QByteArray &keyPem) {
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context)
        fail("cannot create the TLS context");
    try {
        SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
        auto certificateBio = memoryBio(certificatePem);
        std::unique_ptr<X509, X509Deleter> certificate(
            PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
        if (!certificate || SSL_CTX_use_certificate(m_context, certificate.get()) != 1)
            fail("unreadable certificate");
        auto keyBio = memoryBio(keyPem);
        std::unique_ptr<EVP_PKEY, KeyDeleter> key(
            PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
        if (!key || SSL_CTX_use_PrivateKey(m_context, key.get()) != 1)
            fail("unreadable private key");
        if (SSL_CTX_check_private_key(m_context) != 1)
            fail("the private key does not match the certificate");
    } catch (...) {
        SSL_CTX_free(m_context);
        throw;
    }
}

TlsContext::~TlsContext() {
    SSL_CTX_free(m_context);
}

} // namespace velmora::sim
