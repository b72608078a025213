#pragma once

#include "common/FrontEnd.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QMessageBox;

namespace velmora {

// The window's answers to the engine: dialogs and the wait cursor, always shown on the window's
// thread. No call waits: a box is opened and the call returns; a question's answer goes through
// its continuation when the user closes the box (the engine, asking from its own thread, waits
// for it there, never the window).
class WindowFrontEnd : public QObject, public FrontEnd {
    Q_OBJECT
public:
    explicit WindowFrontEnd(QObject *parent = nullptr);
    // Boxes still open go; their questions are answered No.
    ~WindowFrontEnd() override;

    void askQuestion(const QString &text, Answer answer) override;
    void showError(const QString &text) override;
    void setWaitCursor(bool busy) override;
    // The window the boxes belong to: the tray window stays on top of other windows, and a box
    // without it as parent could open behind it.
    void setDialogParent(QWidget *parent) { m_dialogParent = parent; }

    // Runs `then` once no box is open (at once when none is): a program that ends after an
    // error lets the user read it first.
    void whenNoBoxOpen(std::function<void()> then);
    int openBoxes() const { return static_cast<int>(m_boxes.size()); }

private:
    void openQuestion(const QString &text, const Answer &answer);
    void openError(const QString &text);
    void track(QMessageBox *box);

    QPointer<QWidget> m_dialogParent;
    // Held as QObject: when a box's destroyed signal comes it is a QMessageBox no more, and a
    // QPointer<QMessageBox> read then would cast it to one.
    QList<QPointer<QObject>> m_boxes;
    QList<std::function<void()>> m_whenNoBoxOpen;
};

} // namespace velmora
