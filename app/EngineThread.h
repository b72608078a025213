#pragma once

#include <QObject>
#include <QThread>
#include <exception>
#include <functional>
#include <future>
#include <thread>

class QEventLoop;

namespace velmora {

// The engine thread: the database module, the channel module, their connections and the HTTP
// client live here from start to end, in both front ends, so that the window never waits on
// the database or the network. The front end posts work and listens to signals; nothing here
// waits inside an event loop.
//
// The thread is joined when this object goes: its whole teardown (Qt's per-thread data, the
// libraries' thread-local state) is over before the program goes on to its exit. A QThread
// would not do: it runs detached, and its last steps could still be running while the exit
// handlers free what they use.
class EngineThread {
public:
    // What left a piece of work: null when it ended normally.
    using Failure = std::exception_ptr;

    EngineThread();
    ~EngineThread(); // ends the event loop and joins the thread; shut the engine down first

    EngineThread(const EngineThread &) = delete;
    EngineThread &operator=(const EngineThread &) = delete;

    // The object living on the engine thread: queued calls and signals target it.
    QObject *context() { return m_context; }
    bool isEngineThread() const { return QThread::currentThread() == m_qtThread; }

    // Runs `work` on the engine thread without waiting. An exception of the work is dropped:
    // post work that handles its own errors.
    void post(const std::function<void()> &work);
    // Runs `work` on the engine thread, then `done` on the application's thread, where `receiver`
    // lives, with what left the work. Returns at once; `done` is dropped when `receiver` is gone
    // by then.
    void call(QObject *receiver, std::function<void()> work, std::function<void(Failure)> done);
    // Runs `work` on the engine thread; the future raises what left it. For a caller that runs
    // no event loop (start-up before any window, the shutdown after the loop, a one-shot run):
    // an event-driven front end never waits on it.
    std::future<void> submit(std::function<void()> work);

private:
    std::thread m_thread;
    // Set by the thread before the constructor returns, valid until the join.
    QThread *m_qtThread = nullptr;
    QObject *m_context = nullptr;
    QEventLoop *m_loop = nullptr;
};

} // namespace velmora
