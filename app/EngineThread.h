#pragma once

#include <QObject>
#include <QThread>
#include <functional>

namespace velmora {

// The engine thread: the database module, the channel module, their connections and the HTTP
// client live here from start to end, in both front ends, so that the window never waits on
// the database or the network. The front end posts work and listens to signals.
class EngineThread {
public:
    EngineThread();
    ~EngineThread(); // stops the thread; call shutDown first

    // The object living on the engine thread: queued calls and signals target it.
    QObject *context() { return m_context; }
    bool isEngineThread() const { return QThread::currentThread() == &m_thread; }

    // Runs `work` on the engine thread and waits for it while the calling thread keeps serving
    // its events (a question asked by the engine is answered meanwhile). An exception of the
    // work is raised again here.
    void callAndWait(const std::function<void()> &work);
    // Runs `work` on the engine thread without waiting.
    void post(const std::function<void()> &work);

private:
    QThread m_thread;
    QObject *m_context;
};

} // namespace velmora
