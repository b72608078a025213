#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

namespace velmora {

struct HttpOptions {
    // The whole exchange (connecting, sending, the answer, redirections followed) ends within
    // this many seconds, whatever the server does; 0 or less: no limit.
    int timeoutSeconds = 300;
    // Time allowed to open the connection (TLS handshake included); 0 or less: libcurl's default.
    int connectTimeoutSeconds = 30;
    // Extra trusted certificates (PEM file), trusted besides the system store.
    QString caFile;
    // Channel exchanges answer a redirection as an error; the counter report and the
    // configuration download follow it. A redirection to plain http anywhere but this machine is
    // refused before it is followed, as for the addresses of the settings.
    bool followRedirects = false;
    // Set from any thread, ends this client's transfer in progress within a tenth of a second and
    // fails the next ones, like abortAll() does for every client of the program.
    std::shared_ptr<std::atomic<bool>> cancel;
};

// The engine's HTTP and HTTPS client (libcurl). One client is used by one thread at a time;
// each client keeps its own connection cache and cookies for its whole life.
//
// Every request carries "Content-Type: text/html", "Accept: text/html, */*" and the user agent
// "Mozilla/3.0 (compatible; Indy Library)", never credentials, and goes straight to the server
// (no proxy, whatever the environment says). HTTPS needs TLS 1.2 or later, a certificate that the
// system store (or `caFile`) trusts, and a certificate that names the host.
//
// Every failure raises `velmora::Error`:
// - an answer whose status is not 2xx (a redirection too, unless followed): the status line as
//   the server sent it, e.g. "HTTP/1.1 503 Service Unavailable";
// - a connection or TLS failure: libcurl's error text;
// - the whole exchange lasting longer than `timeoutSeconds`, any answer body (an error answer's
//   too) above 32 MiB, a refused redirection, a missing certificate file, or a stop of the
//   program (abortAll): a French message of our own.
class HttpClient {
public:
    static constexpr qint64 MaximumResponseSize = 32LL * 1024 * 1024;

    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void setOptions(const HttpOptions &options);
    HttpOptions options() const;

    // POST of `body` byte for byte; returns the answer's body.
    QByteArray post(const QString &url, const QByteArray &body);
    // GET; returns the answer's body.
    QByteArray get(const QString &url);

    // The program is stopping: transfers in progress on any thread end within a tenth of a
    // second, and every later transfer fails at once. One store of a lock-free flag: safe in a
    // signal handler.
    static void abortAll() noexcept;
    static bool aborting();
    static void resetAbortForTesting();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
