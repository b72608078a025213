#pragma once

#include <QString>

namespace velmora {

// What the engine needs from whichever front end runs it: the window shows dialogs and the
// wait cursor; the headless runner answers from its arguments and prints errors.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // A Yes/No question (question icon). Blocks the engine until answered.
    virtual bool askQuestion(const QString &text) = 0;
    // An error box (error icon, OK).
    virtual void showError(const QString &text) = 0;
    // The SQL wait cursor while a statement runs.
    virtual void setWaitCursor(bool busy) = 0;
};

// The process's front end; a quiet headless one (answers No) until a front end installs itself.
FrontEnd &frontEnd();
void setFrontEnd(FrontEnd *frontEnd);

// Shows the wait cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor() { frontEnd().setWaitCursor(true); }
    ~WaitCursor() { frontEnd().setWaitCursor(false); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace velmora
