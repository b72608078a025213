#pragma once

#include "common/HttpClient.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora {

// The channels' GetBooking exchanges of one run, side by side: each runs on a thread of its own
// with an HTTP client of its own, and touches nothing else. The engine thread waits for the
// answers and stores them itself, one at a time (Qt Sql connections serve only it).
//
// A stop ends them all within a tenth of a second: `cancel` (or HttpClient::abortAll) cuts every
// exchange in progress, and the destruction cancels what still runs and joins the threads.
class DownloadsInFlight {
public:
    using Clock = std::chrono::steady_clock;

    // `options` are the channels' exchanges' own (timeout, certificates); the cancel flag is this
    // object's.
    explicit DownloadsInFlight(HttpOptions options);
    ~DownloadsInFlight();
    DownloadsInFlight(const DownloadsInFlight &) = delete;
    DownloadsInFlight &operator=(const DownloadsInFlight &) = delete;

    // Posts `body` to `url` for `channel`, on a new thread.
    void start(const QString &channel, const QString &url, const QByteArray &body);
    // Waits, looking every tenth of a second, until `channel`'s exchange ended (true), `deadline`
    // passed or `stop` says so (false: then every exchange is cancelled). No deadline: as long as
    // the exchange lasts.
    bool waitFor(const QString &channel, std::optional<Clock::time_point> deadline,
                 const std::function<bool()> &stop);
    // The answer of an exchange that ended, or its error raised.
    QByteArray take(const QString &channel);
    // Cuts every exchange in progress.
    void cancel();

private:
    struct Exchange {
        std::thread thread;
        bool done = false;
        QByteArray answer;
        std::exception_ptr error;
    };

    HttpOptions m_options;
    const std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::map<QString, std::unique_ptr<Exchange>> m_exchanges;
};

} // namespace velmora
