#pragma once

#include <QMutex>
#include <QString>
#include <atomic>
#include <memory>

namespace velmora {

// One counter-report request and its outcome: a POST of `url` with an empty body, through an
// HTTP client of its own (http or https, redirects followed, `readTimeoutMs` without a byte
// ending the transfer). The answer is not examined: any answer that is not an HTTP error counts
// as success. On an error it keeps the message and the text of the call stack of the thread that
// ran it, at that moment. It is not a thread itself: the counter report's worker runs it, and it
// touches nothing but its own fields.
class ThreadFlux {
public:
    ThreadFlux(const QString &url, int readTimeoutMs);

    QString url() const { return m_url; }
    // Extra trusted certificates, as for the other exchanges with the maker's server.
    void setCaFile(const QString &caFile) { m_caFile = caFile; }
    int readTimeoutMs() const { return m_readTimeoutMs; }

    // The request, on the calling thread; never raises (the outcome is kept).
    void run();
    // True once run() has kept its outcome (any thread).
    bool isFinished() const { return m_finished.load(); }

    // Empty after a success; read them once isFinished().
    QString errorMessage() const;
    QString stackTrace() const;

    // Asks the request to end as soon as possible (from any thread); the program is stopping.
    void abort();

private:
    const QString m_url;
    const int m_readTimeoutMs;
    QString m_caFile;
    // Shared with the request's HTTP client, which ends its transfer when it is set.
    std::shared_ptr<std::atomic<bool>> m_abortRequested = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> m_finished{false};
    mutable QMutex m_mutex;
    QString m_errorMessage;
    QString m_stackTrace;
};

} // namespace velmora
