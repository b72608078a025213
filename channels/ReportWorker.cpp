/*
 * Runs queued jobs one at a time, in posting order, on a single thread that starts lazily. One
 * mutex guards the queue, the busy flag and the ending flag, and one condition variable signals
 * every change to them. Idle means an empty queue with no job running.
 */
#include "channels/ReportWorker.h"

#include <chrono>

namespace velmora {

ReportWorker::~ReportWorker() {
    stop();
}

void ReportWorker::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_jobs.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Reset after the join, so that a thread started by a later post does not exit at once.
    std::lock_guard lock(m_mutex);
    m_ending = false;
}

void ReportWorker::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { serve(); });
    }
    m_changed.notify_all();
}

bool ReportWorker::waitUntilIdle(QDeadlineTimer deadline) {
    std::unique_lock lock(m_mutex);
    const auto idle = [this] { return m_jobs.empty() && !m_busy; };
    if (deadline.isForever()) {
        m_changed.wait(lock, idle);
        return true;
    }
    return m_changed.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()), idle);
}

void ReportWorker::serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
        if (m_ending)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        // Unlocked while the job runs, so post and waitUntilIdle are not held up by it.
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace velmora
