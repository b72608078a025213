#include "app/EngineThread.h"

#include <QEventLoop>
#include <exception>

namespace velmora {

EngineThread::EngineThread()
    : m_context(new QObject) {
    m_thread.setObjectName(QStringLiteral("engine"));
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

EngineThread::~EngineThread() {
    m_thread.quit();
    m_thread.wait();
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
