/*
 * Opens message boxes on this object's thread, hopping there with a queued call when asked from
 * another thread. Each box deletes itself on close and leaves the list of open boxes through its
 * destroyed signal; when the list empties, the waiting continuations run.
 */
#include "app/window/WindowFrontEnd.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <memory>
#include <utility>

namespace velmora {

WindowFrontEnd::WindowFrontEnd(QObject *parent)
    : QObject(parent) {}

// Continuations are cleared first so that the deletions below, which empty the list, do not run
// them; the list is copied since each deletion removes from m_boxes.
WindowFrontEnd::~WindowFrontEnd() {
    m_whenNoBoxOpen.clear();
    const QList<QPointer<QObject>> boxes = m_boxes;
    for (const QPointer<QObject> &box : boxes)
        delete box.data();
}

// From another thread the call returns before the box exists; text and answer are copied into the
// queued call.
void WindowFrontEnd::askQuestion(const QString &text, Answer answer) {
    if (QThread::currentThread() == thread())
        openQuestion(text, answer);
    else
        QMetaObject::invokeMethod(
            this, [this, text, answer] { openQuestion(text, answer); }, Qt::QueuedConnection);
}

void WindowFrontEnd::showError(const QString &text) {
    if (QThread::currentThread() == thread())
        openError(text);
    else
        QMetaObject::invokeMethod(
            this, [this, text] { openError(text); }, Qt::QueuedConnection);
}

void WindowFrontEnd::openQuestion(const QString &text, const Answer &answer) {
    auto *box = new QMessageBox(QMessageBox::Question, QCoreApplication::applicationName(), text,
                                QMessageBox::Yes | QMessageBox::No, m_dialogParent);
    box->setObjectName(QStringLiteral("questionBox"));
    // Exactly one answer: the button pressed, or No when the box goes unanswered.
    auto answered = std::make_shared<bool>(false);
    connect(box, &QMessageBox::finished, this, [box, answer, answered] {
        if (*answered)
            return;
        *answered = true;
        answer(box->standardButton(box->clickedButton()) == QMessageBox::Yes);
    });
    connect(box, &QObject::destroyed, this, [answer, answered] {
        if (*answered)
            return;
        *answered = true;
        answer(false);
    });
    track(box);
    box->open();
}

void WindowFrontEnd::openError(const QString &text) {
    auto *box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                                QMessageBox::Ok, m_dialogParent);
    box->setObjectName(QStringLiteral("errorBox"));
    track(box);
    box->open();
}

void WindowFrontEnd::track(QMessageBox *box) {
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_boxes.append(box);
    connect(box, &QObject::destroyed, this, [this](QObject *gone) {
        // Also drops entries already null, matching the gone box by address.
        m_boxes.removeIf([gone](const QPointer<QObject> &b) { return b.isNull() || b.data() == gone; });
        if (!m_boxes.isEmpty())
            return;
        // Taken before running, so a continuation that queues another or opens a box is not run in
        // this pass.
        const QList<std::function<void()>> waiting = std::exchange(m_whenNoBoxOpen, {});
        for (const std::function<void()> &then : waiting)
            then();
    });
}

void WindowFrontEnd::whenNoBoxOpen(std::function<void()> then) {
    if (m_boxes.isEmpty())
        then();
    else
        m_whenNoBoxOpen.append(std::move(then));
}

// Always queued, even on this thread, so the caller never waits; override cursors stack, so each
// busy call needs its matching non-busy call.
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
