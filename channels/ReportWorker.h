#pragma once

#include <QDeadlineTimer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

// The one system thread on which counter reports make their requests, one after the other. It
// starts with the first job and is joined by the destructor: once the destructor returns, the
// thread is over, its own teardown included (the per-thread state of Qt and of the TLS library),
// so nothing of it is left running when the program goes on to its exit handlers.
class ReportWorker {
public:
    using Job = std::function<void()>;

    ReportWorker() = default;
    // stop()
    ~ReportWorker();
    ReportWorker(const ReportWorker &) = delete;
    ReportWorker &operator=(const ReportWorker &) = delete;

    // Queues `job` for the worker thread; starts the thread if it is not running.
    void post(Job job);
    // Waits until every job posted so far has ended; false when `deadline` came first.
    bool waitUntilIdle(QDeadlineTimer deadline);
    // Jobs not begun are dropped; the job in progress is waited for (its owner asks it to end
    // first), then the thread is joined. A later post starts a new thread.
    void stop();

private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace velmora
