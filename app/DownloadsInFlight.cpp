#include "app/DownloadsInFlight.h"

#include "common/Error.h"

namespace velmora {

DownloadsInFlight::DownloadsInFlight(HttpOptions options)
    : m_options(std::move(options)) {
    m_options.cancel = m_cancel;
}

DownloadsInFlight::~DownloadsInFlight() {
    cancel();
    for (auto &[channel, exchange] : m_exchanges)
        if (exchange->thread.joinable())
            exchange->thread.join();
}

void DownloadsInFlight::start(const QString &channel, const QString &url, const QByteArray &body) {
    auto exchange = std::make_unique<Exchange>();
    Exchange *target = exchange.get();
    {
        std::lock_guard lock(m_mutex);
        m_exchanges[channel] = std::move(exchange);
    }
    target->thread = std::thread([this, target, url, body] {
        QByteArray answer;
        std::exception_ptr error;
        try {
            HttpClient client(m_options);
            answer = client.post(url, body);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            target->answer = std::move(answer);
            target->error = error;
            target->done = true;
        }
        m_ended.notify_all();
    });
}

bool DownloadsInFlight::waitFor(const QString &channel, std::optional<Clock::time_point> deadline,
                                const std::function<bool()> &stop) {
    std::unique_lock lock(m_mutex);
    const auto found = m_exchanges.find(channel);
    if (found == m_exchanges.end())
        throw Error(QStringLiteral("Canal inconnu : %1").arg(channel));
    Exchange &exchange = *found->second;
    while (!exchange.done) {
        if (stop && stop()) {
            lock.unlock();
            cancel();
            return false;
        }
        auto until = Clock::now() + std::chrono::milliseconds(100);
        if (deadline) {
            if (Clock::now() >= *deadline)
                return false;
            until = std::min(until, *deadline);
        }
        m_ended.wait_until(lock, until);
    }
    return true;
}

QByteArray DownloadsInFlight::take(const QString &channel) {
    std::unique_ptr<Exchange> exchange;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_exchanges.find(channel);
        if (found == m_exchanges.end() || !found->second->done)
            throw Error(QStringLiteral("Canal inconnu : %1").arg(channel));
        exchange = std::move(found->second);
        m_exchanges.erase(found);
    }
    exchange->thread.join();
    if (exchange->error)
        std::rethrow_exception(exchange->error);
    return std::move(exchange->answer);
}

void DownloadsInFlight::cancel() {
    m_cancel->store(true);
}

} // namespace velmora
