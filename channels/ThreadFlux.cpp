#include "channels/ThreadFlux.h"

#include "common/Error.h"
#include "common/HttpClient.h"

#include <QStringList>
#include <cstdlib>
#include <execinfo.h>
#include <memory>

namespace velmora {

namespace {

// The calling thread's stack as text, one frame per line (glibc's symbolisation: module,
// symbol when exported, offset and address).
QString currentStackTrace() {
    void *frames[64];
    const int count = backtrace(frames, 64);
    const std::unique_ptr<char *, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString::fromLocal8Bit(symbols.get()[i]);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ThreadFlux::ThreadFlux(const QString &url, int readTimeoutMs)
    : m_url(url)
    , m_readTimeoutMs(readTimeoutMs) {}

QString ThreadFlux::errorMessage() const {
    const QMutexLocker lock(&m_mutex);
    return m_errorMessage;
}

QString ThreadFlux::stackTrace() const {
    const QMutexLocker lock(&m_mutex);
    return m_stackTrace;
}

void ThreadFlux::abort() {
    m_abortRequested->store(true);
}

void ThreadFlux::run() {
    bool failed = false;
    QString failure;
    try {
        if (m_abortRequested->load())
            throw Error(QStringLiteral("Transfert interrompu : arrêt du programme."));
        HttpOptions options;
        options.timeoutSeconds = (m_readTimeoutMs + 999) / 1000;
        options.followRedirects = true;
        options.cancel = m_abortRequested;
        options.caFile = m_caFile;
        HttpClient client(options);
        client.post(m_url, QByteArray());
    } catch (const std::exception &e) {
        failed = true;
        failure = velmora::errorMessage(e);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        if (failure.isEmpty())
            failure = QStringLiteral("Erreur inconnue.");
        const QString stack = currentStackTrace();
        const QMutexLocker lock(&m_mutex);
        m_errorMessage = failure;
        m_stackTrace = stack;
    }
    m_finished.store(true);
}

} // namespace velmora
