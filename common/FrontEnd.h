#pragma once

#include <QString>
#include <functional>

namespace velmora {

// What the engine needs from whichever front end runs it: the window shows dialogs and the
// wait cursor; the headless runner answers from its arguments and prints errors. No call waits
// for the user: a front end that serves an event loop must never block it.
class FrontEnd {
public:
    using Answer = std::function<void(bool yes)>;

    virtual ~FrontEnd() = default;
    // A Yes/No question (question icon). Returns at once; `answer` is called exactly once, on the
    // front end's thread, when the user has answered (No when the question goes unanswered
    // because the front end ends).
    virtual void askQuestion(const QString &text, Answer answer) = 0;
    // An error box (error icon, OK). Returns at once.
    virtual void showError(const QString &text) = 0;
    // The SQL wait cursor while a statement runs.
    virtual void setWaitCursor(bool busy) = 0;
};

// The process's front end; a quiet headless one (answers No) until a front end installs itself.
FrontEnd &frontEnd();
void setFrontEnd(FrontEnd *frontEnd);

// A question the engine must have answered before it goes on (the start-up's calendar
// question): blocks the calling thread, which must not be the front end's, until the answer
// comes through the continuation.
bool askAndWait(const QString &text);

// Shows the wait cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor() { frontEnd().setWaitCursor(true); }
    ~WaitCursor() { frontEnd().setWaitCursor(false); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace velmora
