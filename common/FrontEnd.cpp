#include "common/FrontEnd.h"

#include <atomic>
#include <future>
#include <memory>

namespace velmora {

namespace {
class QuietFrontEnd : public FrontEnd {
public:
    void askQuestion(const QString &, Answer answer) override { answer(false); }
    void showError(const QString &) override {}
    void setWaitCursor(bool) override {}
};

QuietFrontEnd quietFrontEnd;
std::atomic<FrontEnd *> currentFrontEnd{nullptr};
} // namespace

FrontEnd &frontEnd() {
    FrontEnd *current = currentFrontEnd.load();
    return current ? *current : quietFrontEnd;
}

void setFrontEnd(FrontEnd *frontEnd) {
    currentFrontEnd.store(frontEnd);
}

bool askAndWait(const QString &text) {
    auto answered = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = answered->get_future();
    // Called once by contract; a second call would be the front end's fault, never a crash here.
    auto once = std::make_shared<std::atomic<bool>>(false);
    frontEnd().askQuestion(text, [answered, once](bool yes) {
        if (!once->exchange(true))
            answered->set_value(yes);
    });
    return answer.get();
}

} // namespace velmora
