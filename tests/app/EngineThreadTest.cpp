#include "app/EngineThread.h"
#include "support/TestApplication.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace velmora;

namespace {

std::atomic<bool> threadStateFreed{false};

// Stands for the per-thread state of the libraries the engine uses (Qt's own, OpenSSL's):
// freed by the thread's own exit, slowly enough that a caller not waiting for it would see it
// still there.
struct ThreadState {
    ~ThreadState() {
        QThread::msleep(100);
        threadStateFreed = true;
    }
};

TEST(EngineThread, WorkRunsOnTheThreadAndItsTeardownEndsBeforeTheDestructorReturns) {
    velmora::test::ensureApplication();
    threadStateFreed = false;
    {
        EngineThread thread;
        QThread *engineQtThread = nullptr;
        thread.callAndWait([&] {
            static thread_local ThreadState state;
            (void)state;
            engineQtThread = QThread::currentThread();
            EXPECT_TRUE(thread.isEngineThread());
        });
        EXPECT_NE(engineQtThread, QThread::currentThread());
        EXPECT_FALSE(thread.isEngineThread());
        EXPECT_EQ(thread.context()->thread(), engineQtThread);
        // An exception of the work reaches the caller.
        EXPECT_THROW(thread.callAndWait([] { throw std::runtime_error("refusé"); }), std::runtime_error);
        EXPECT_FALSE(threadStateFreed);
    }
    // The exit handlers that follow the engine's end must not race with the thread's last steps.
    EXPECT_TRUE(threadStateFreed);
}

} // namespace
