#include "app/EngineThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <exception>
#include <future>

namespace velmora {

EngineThread::EngineThread() {
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    m_thread = std::thread([this, &ready] {
        QThread::currentThread()->setObjectName(QStringLiteral("engine"));
        QEventLoop loop;
        QObject context;
        m_qtThread = QThread::currentThread();
        m_context = &context;
        m_loop = &loop;
        ready.set_value();
        loop.exec();
        // Objects whose deletion was posted here go while their thread is still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    started.wait();
}

EngineThread::~EngineThread() {
    QMetaObject::invokeMethod(
        m_context, [loop = m_loop] { loop->quit(); }, Qt::QueuedConnection);
    m_thread.join();
}

void EngineThread::callAndWait(const std::function<void()> &work) {
    if (isEngineThread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::exception_ptr failure;
    bool done = false;
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    done = true;
                    loop.quit();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    while (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}

void EngineThread::post(const std::function<void()> &work) {
    QMetaObject::invokeMethod(m_context, work, Qt::QueuedConnection);
}

} // namespace velmora
