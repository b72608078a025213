#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

namespace velmora {

// A worker thread that makes one HTTP request and keeps its outcome: a POST of `url` with an
// empty body, through an HTTP client of its own (http or https, redirects followed, `readTimeoutMs`
// without a byte ending the transfer). The answer is not examined: any answer that is not an
// HTTP error counts as success. On an error the thread keeps its message and the text of its
// own call stack at that moment. It touches nothing but its own fields.
class ThreadFlux : public QThread {
    Q_OBJECT

public:
    ThreadFlux(const QString &url, int readTimeoutMs, QObject *parent = nullptr);
    // A thread still running is asked to stop and waited for: a running thread is never destroyed.
    ~ThreadFlux() override;

    QString url() const { return m_url; }
    // Extra trusted certificates, as for the other exchanges with the maker's server.
    void setCaFile(const QString &caFile) { m_caFile = caFile; }
    int readTimeoutMs() const { return m_readTimeoutMs; }

    // Empty after a success; read them once the thread has finished.
    QString errorMessage() const;
    QString stackTrace() const;

    // Asks the request to end as soon as possible (from any thread); the program is stopping.
    void abort();

    // Like wait(), and then until the system thread itself has ended. QThread's threads run
    // detached: wait() returns before the thread has freed its own state (Qt's per-thread data,
    // the TLS library's), and a program leaving in between races with that teardown.
    bool waitUntilGone(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

protected:
    void run() override;

private:
    const QString m_url;
    const int m_readTimeoutMs;
    // Shared with the worker's HTTP client, which ends its transfer when it is set.
    QString m_caFile;
    std::shared_ptr<std::atomic<bool>> m_abortRequested = std::make_shared<std::atomic<bool>>(false);
    std::atomic<qint64> m_systemThreadId{0};
    mutable QMutex m_mutex;
    QString m_errorMessage;
    QString m_stackTrace;
};

} // namespace velmora
