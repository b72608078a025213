#include "app/EngineThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <memory>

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

void EngineThread::post(const std::function<void()> &work) {
    QMetaObject::invokeMethod(
        m_context,
        [work] {
            try {
                work();
            } catch (...) {
                // nobody to tell: the contract asks posted work to handle its errors
            }
        },
        Qt::QueuedConnection);
}

void EngineThread::call(QObject *receiver, std::function<void()> work, std::function<void(Failure)> done) {
    QPointer<QObject> target(receiver);
    QMetaObject::invokeMethod(
        m_context,
        [target, work = std::move(work), done = std::move(done)] {
            Failure failure;
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // Through the application object, which outlives the receiver: whether the receiver is
            // still there is asked on its own thread, where it would be deleted.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [target, done, failure] {
                    if (target)
                        done(failure);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

std::future<void> EngineThread::submit(std::function<void()> work) {
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> result = promise->get_future();
    QMetaObject::invokeMethod(
        m_context,
        [promise, work = std::move(work)] {
            try {
                work();
                promise->set_value();
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    return result;
}

} // namespace velmora
