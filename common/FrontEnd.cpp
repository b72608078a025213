#include "common/FrontEnd.h"

#include <atomic>

namespace velmora {

namespace {
class QuietFrontEnd : public FrontEnd {
public:
    bool askQuestion(const QString &) override { return false; }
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

} // namespace velmora
