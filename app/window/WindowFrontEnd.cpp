#include "app/window/WindowFrontEnd.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace velmora {

WindowFrontEnd::WindowFrontEnd(QObject *parent)
    : QObject(parent) {}

template <typename F> void WindowFrontEnd::onWindowThread(F &&work) {
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::forward<F>(work), Qt::BlockingQueuedConnection);
}

bool WindowFrontEnd::askQuestion(const QString &text) {
    bool yes = false;
    onWindowThread([&] {
        yes = QMessageBox::question(m_dialogParent, QCoreApplication::applicationName(), text,
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    });
    return yes;
}

void WindowFrontEnd::showError(const QString &text) {
    onWindowThread([&] { QMessageBox::critical(m_dialogParent, QCoreApplication::applicationName(), text); });
}

void WindowFrontEnd::setWaitCursor(bool busy) {
    // The cursor follows the engine without holding it up.
    QMetaObject::invokeMethod(
        this,
        [busy] {
            if (busy)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        },
        Qt::QueuedConnection);
}

} // namespace velmora
