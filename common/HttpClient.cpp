#include "common/HttpClient.h"

#include "common/Error.h"
#include "common/PeerText.h"
#include "common/SecureAddress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <atomic>
#include <curl/curl.h>
#include <mutex>

namespace velmora {

namespace {

std::atomic<bool> abortRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "abortAll is called from a signal handler");

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw Error(QStringLiteral("Initialisation de la bibliothèque HTTP impossible."));
    });
}

struct CurlDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
    void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};

// How often a transfer in progress looks at the stop request. libcurl's own progress callback
// may come only once a second while a server stays silent; a service stop must end well within
// that.
constexpr int StopCheckIntervalMs = 100;

// The system's trusted certificates, for when an extra certificate file is added: libcurl takes
// one bundle, so the file is appended to the system bundle rather than replacing it.
QByteArray systemCertificateBundle() {
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    QString path = info && info->cainfo ? QString::fromLocal8Bit(info->cainfo) : QString();
    if (path.isEmpty())
        path = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Addresses built from settings may hold spaces or accented letters that libcurl refuses: those
// bytes travel percent-encoded, as a browser sends them; everything else is left as given.
QByteArray encodeUrl(const QString &url) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    for (const char c : url.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

bool isSuccess(long status) {
    return status >= 200 && status < 300;
}

// The statuses libcurl follows.
bool isRedirection(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The status code of a status line "HTTP/1.1 302 Found"; 0 when it holds none.
long statusOf(const QByteArray &statusLine) {
    const QList<QByteArray> parts = statusLine.split(' ');
    return parts.size() >= 2 ? parts[1].toLong() : 0;
}

// What the staff read first when a transfer fails: the library's own text, in English, follows
// it for the technician.
QString transferFailureSentence(CURLcode result, const QString &url) {
    const QUrl address(url);
    const int port = address.port(address.scheme() == QLatin1String("https") ? 443 : 80);
    const QString server = address.host() + QLatin1Char(':') + QString::number(port);
    switch (result) {
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Connexion impossible à %1 : le serveur ne répond pas.").arg(server);
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral(
                   "Serveur introuvable : %1 n'est pas un nom connu (vérifiez l'adresse et le réseau).")
            .arg(address.host());
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return QStringLiteral("Connexion sécurisée refusée avec %1 : son certificat n'est pas reconnu.")
            .arg(server);
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("Connexion sécurisée impossible avec %1.").arg(server);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Délai dépassé : %1 ne répond plus.").arg(server);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("Échange interrompu avec %1 : la connexion a été coupée.").arg(server);
    default:
        return QStringLiteral("Échange impossible avec %1.").arg(server);
    }
}

// The kind of a transfer that failed.
FailureKind transferFailureKind(CURLcode result) {
    switch (result) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CONNECT_ERROR:
        return FailureKind::Tls;
    case CURLE_OPERATION_TIMEDOUT:
        return FailureKind::Timeout;
    default:
        return FailureKind::Unreachable;
    }
}

// The kind of an answer whose status is no success.
FailureKind statusFailureKind(long status) {
    return status >= 500 ? FailureKind::ServerError : FailureKind::Refused;
}

} // namespace

class HttpClient::Private {
public:
    explicit Private(HttpOptions options);
    QByteArray perform(const QString &url, const QByteArray *postBody);

private:
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    void applyOptions();
    long currentStatus() const;
    bool cancelled() const;
    CURLcode transfer();

public:
    HttpOptions options;

private:
    // Declared before the easy handle, so destroyed after it: the multi handle keeps the
    // client's connection cache.
    std::unique_ptr<CURLM, MultiDeleter> m_multi;
    std::unique_ptr<CURL, CurlDeleter> m_curl;
    std::unique_ptr<curl_slist, SlistDeleter> m_headers;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray m_body;
    QByteArray m_statusLine;
    bool m_tooLarge = false;
    long m_status = 0;         // of the answer being received
    qint64 m_received = 0;     // body bytes of that answer, kept or not
    QString m_refusedRedirect; // set when a redirection was refused
};

HttpClient::Private::Private(HttpOptions initialOptions)
    : options(std::move(initialOptions)) {
    initialiseCurlOnce();
    m_multi.reset(curl_multi_init());
    m_curl.reset(curl_easy_init());
    if (!m_multi || !m_curl)
        throw Error(QStringLiteral("Création du client HTTP impossible."));

    curl_slist *headers = nullptr;
    for (const char *header : {"Content-Type: text/html", "Accept: text/html, */*", "Expect:"}) {
        curl_slist *extended = curl_slist_append(headers, header);
        if (!extended) {
            curl_slist_free_all(headers);
            throw Error(QStringLiteral("Création du client HTTP impossible."));
        }
        headers = extended;
    }
    m_headers.reset(headers);

    CURL *curl = m_curl.get();
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NONE));
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // cookies in memory, for the client's life
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Private::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Private::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Private::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
}

void HttpClient::Private::applyOptions() {
    CURL *curl = m_curl.get();
    // A bound on the whole exchange: a rate rule alone lets a server that trickles a byte now
    // and then hold the exchange for as long as it likes.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT,
                     static_cast<long>(options.timeoutSeconds > 0 ? options.timeoutSeconds : 0));
    curl_easy_setopt(
        curl, CURLOPT_CONNECTTIMEOUT,
        static_cast<long>(options.connectTimeoutSeconds > 0 ? options.connectTimeoutSeconds : 0));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 15L);

    if (options.caFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, nullptr);
        return;
    }
    QFile file(options.caFile);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Fichier de certificats introuvable ou illisible : %1.").arg(options.caFile));
    QByteArray bundle = systemCertificateBundle();
    bundle += '\n';
    bundle += file.readAll();
    curl_blob blob{bundle.data(), static_cast<size_t>(bundle.size()), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}

long HttpClient::Private::currentStatus() const {
    long status = 0;
    curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

size_t HttpClient::Private::onBody(char *data, size_t size, size_t count, void *self) {
    auto *d = static_cast<Private *>(self);
    const size_t length = size * count;
    // Every body counts against the cap, an error answer's too: an endless error body would
    // otherwise keep the exchange receiving.
    d->m_received += static_cast<qint64>(length);
    if (d->m_received > MaximumResponseSize) {
        d->m_tooLarge = true;
        return 0; // ends the transfer
    }
    // The body of an error answer is not wanted: the status line is the error.
    if (!isSuccess(d->m_status))
        return length;
    d->m_body.append(data, static_cast<qsizetype>(length));
    return length;
}

size_t HttpClient::Private::onHeader(char *data, size_t size, size_t count, void *self) {
    auto *d = static_cast<Private *>(self);
    const size_t length = size * count;
    const QByteArray line(data, static_cast<qsizetype>(length));
    // Each answer (an interim or redirection answer included) starts with its status line.
    if (line.startsWith("HTTP/")) {
        QByteArray status = line;
        while (status.endsWith('\n') || status.endsWith('\r'))
            status.chop(1);
        d->m_statusLine = status;
        d->m_status = statusOf(status);
        d->m_received = 0;
    } else if (d->options.followRedirects && isRedirection(d->m_status) &&
               line.left(9).compare("location:", Qt::CaseInsensitive) == 0) {
        // Checked before libcurl follows: a channel's password may travel in the next request.
        char *current = nullptr;
        curl_easy_getinfo(d->m_curl.get(), CURLINFO_EFFECTIVE_URL, &current);
        const QUrl base(QString::fromUtf8(current ? current : ""));
        const QString target =
            base.resolved(QUrl(QString::fromUtf8(line.mid(9).trimmed()))).toString(QUrl::FullyEncoded);
        const QString problem = plainTextAddressProblem(target);
        if (!problem.isEmpty()) {
            d->m_refusedRedirect =
                QStringLiteral("Redirection refusée (%1) : %2").arg(peerText(target), problem);
            return 0; // ends the transfer
        }
    }
    return length;
}

int HttpClient::Private::onProgress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Private *>(data)->cancelled() ? 1 : 0;
}

bool HttpClient::Private::cancelled() const {
    return abortRequested.load() || (options.cancel && options.cancel->load());
}

// The easy transfer driven through the multi interface, which waits on the sockets a tenth of a
// second at a time and looks at the stop request in between.
CURLcode HttpClient::Private::transfer() {
    CURLM *multi = m_multi.get();
    CURL *curl = m_curl.get();
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                result = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (cancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, StopCheckIntervalMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi, curl);
    return result;
}

QByteArray HttpClient::Private::perform(const QString &url, const QByteArray *postBody) {
    const QString aborted = QStringLiteral("Transfert interrompu : arrêt du programme.");
    if (cancelled())
        throw Error(aborted);

    applyOptions();
    CURL *curl = m_curl.get();
    const QByteArray encodedUrl = encodeUrl(url);
    curl_easy_setopt(curl, CURLOPT_URL, encodedUrl.constData());
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->constData());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    m_body.clear();
    m_statusLine.clear();
    m_tooLarge = false;
    m_status = 0;
    m_received = 0;
    m_refusedRedirect.clear();
    m_errorBuffer[0] = '\0';

    QElapsedTimer elapsed;
    elapsed.start();
    const CURLcode result = transfer();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    QByteArray body = std::move(m_body);
    m_body = QByteArray();

    if (result != CURLE_OK) {
        if (result == CURLE_ABORTED_BY_CALLBACK && cancelled())
            throw Error(aborted);
        if (m_tooLarge)
            throw Error(QStringLiteral("Réponse HTTP trop volumineuse (plus de 32 Mio)."));
        if (!m_refusedRedirect.isEmpty())
            throw Error(m_refusedRedirect);
        if (result == CURLE_OPERATION_TIMEDOUT && options.timeoutSeconds > 0 &&
            elapsed.elapsed() >= qint64(options.timeoutSeconds) * 1000 - 100)
            throw Error(FailureKind::Timeout,
                        QStringLiteral("Délai dépassé : échange non terminé après %1 seconde(s).")
                            .arg(options.timeoutSeconds));
        const QString text = m_errorBuffer[0] ? QString::fromUtf8(m_errorBuffer)
                                              : QString::fromUtf8(curl_easy_strerror(result));
        throw Error(transferFailureKind(result),
                    transferFailureSentence(result, url) + QStringLiteral(" Détail technique : ") + text);
    }

    const long status = currentStatus();
    if (!isSuccess(status)) {
        if (m_statusLine.isEmpty())
            throw Error(statusFailureKind(status), QStringLiteral("HTTP %1").arg(status));
        throw Error(statusFailureKind(status), peerText(m_statusLine));
    }
    return body;
}

HttpClient::HttpClient(HttpOptions options)
    : d(std::make_unique<Private>(std::move(options))) {}

HttpClient::~HttpClient() = default;

void HttpClient::setOptions(const HttpOptions &options) {
    d->options = options;
}

HttpOptions HttpClient::options() const {
    return d->options;
}

QByteArray HttpClient::post(const QString &url, const QByteArray &body) {
    return d->perform(url, &body);
}

QByteArray HttpClient::get(const QString &url) {
    return d->perform(url, nullptr);
}

void HttpClient::abortAll() noexcept {
    abortRequested.store(true);
}

bool HttpClient::aborting() {
    return abortRequested.load();
}

void HttpClient::resetAbortForTesting() {
    abortRequested.store(false);
}

} // namespace velmora
