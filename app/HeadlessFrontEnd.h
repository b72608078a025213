#pragma once

#include "common/FrontEnd.h"

namespace velmora {

// The front end of the headless modes: no display; errors go to standard error (with the
// journal's error priority under systemd, ConsoleLines.h) and the start-up's question is answered
// from the command line.
class HeadlessFrontEnd : public FrontEnd {
public:
    explicit HeadlessFrontEnd(bool answerYes)
        : m_answerYes(answerYes) {}
    void askQuestion(const QString &text, Answer answer) override;
    void showError(const QString &text) override;
    void setWaitCursor(bool) override {}

private:
    bool m_answerYes;
};

} // namespace velmora
