#pragma once

#include "common/FrontEnd.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace velmora {

// The window's answers to the engine: dialogs and the wait cursor, always shown on the window's
// thread (the engine asks from its own thread and waits for the answer).
class WindowFrontEnd : public QObject, public FrontEnd {
    Q_OBJECT
public:
    explicit WindowFrontEnd(QObject *parent = nullptr);
    bool askQuestion(const QString &text) override;
    void showError(const QString &text) override;
    void setWaitCursor(bool busy) override;
    // The window the boxes belong to: the tray window stays on top of other windows, and a box
    // without it as parent could open behind it.
    void setDialogParent(QWidget *parent) { m_dialogParent = parent; }

private:
    template <typename F> void onWindowThread(F &&work);

    QPointer<QWidget> m_dialogParent;
};

} // namespace velmora
