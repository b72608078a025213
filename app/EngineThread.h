#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <thread>

class QEventLoop;

namespace velmora {

// The engine thread: the database module, the channel module, their connections and the HTTP
// client live here from start to end, in both front ends, so that the window never waits on
// the database or the network. The front end posts work and listens to signals.
//
// The thread is joined when this object goes: its whole teardown (Qt's per-thread data, the
// libraries' thread-local state) is over before the program goes on to its exit. A QThread
// would not do: it runs detached, and its last steps could still be running while the exit
// handlers free what they use.
class EngineThread {
public:
    EngineThread();
    ~EngineThread(); // ends the event loop and joins the thread; call shutDown first

    EngineThread(const EngineThread &) = delete;
    EngineThread &operator=(const EngineThread &) = delete;

    // The object living on the engine thread: queued calls and signals target it.
    QObject *context() { return m_context; }
    bool isEngineThread() const { return QThread::currentThread() == m_qtThread; }

    // Runs `work` on the engine thread and waits for it while the calling thread keeps serving
    // its events (a question asked by the engine is answered meanwhile). An exception of the
    // work is raised again here.
    void callAndWait(const std::function<void()> &work);
    // Runs `work` on the engine thread without waiting.
    void post(const std::function<void()> &work);

private:
    std::thread m_thread;
    // Set by the thread before the constructor returns, valid until the join.
    QThread *m_qtThread = nullptr;
    QObject *m_context = nullptr;
    QEventLoop *m_loop = nullptr;
};

} // namespace velmora
