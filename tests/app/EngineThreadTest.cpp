#include "app/EngineThread.h"
#include "support/TestApplication.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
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
        thread
            .submit([&] {
                static thread_local ThreadState state;
                (void)state;
                engineQtThread = QThread::currentThread();
                EXPECT_TRUE(thread.isEngineThread());
            })
            .get();
        EXPECT_NE(engineQtThread, QThread::currentThread());
        EXPECT_FALSE(thread.isEngineThread());
        EXPECT_EQ(thread.context()->thread(), engineQtThread);
        // An exception of the work reaches the caller.
        EXPECT_THROW(thread.submit([] { throw std::runtime_error("refusé"); }).get(), std::runtime_error);
        EXPECT_FALSE(threadStateFreed);
    }
    // The exit handlers that follow the engine's end must not race with the thread's last steps.
    EXPECT_TRUE(threadStateFreed);
}

TEST(EngineThread, CallHandsTheOutcomeBackToTheReceiversThreadOrDropsIt) {
    velmora::test::ensureApplication();
    EngineThread thread;
    struct Outcome {
        bool done = false;
        bool failed = false;
        QThread *where = nullptr;
    };
    const struct {
        const char *name;
        bool throws;
    } cases[] = {{"ends normally", false}, {"raises", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QObject receiver;
        Outcome outcome;
        thread.call(
            &receiver,
            [throws = c.throws] {
                if (throws)
                    throw std::runtime_error("refusé");
            },
            [&outcome](const EngineThread::Failure &failure) {
                outcome.done = true;
                outcome.failed = static_cast<bool>(failure);
                outcome.where = QThread::currentThread();
            });
        // Returned at once: the outcome comes through the receiver's event loop.
        EXPECT_FALSE(outcome.done);
        ASSERT_TRUE(QTest::qWaitFor([&outcome] { return outcome.done; }, 10000));
        EXPECT_EQ(outcome.failed, c.throws);
        EXPECT_EQ(outcome.where, QThread::currentThread());
    }

    // A receiver gone before the work ends: its completion never runs.
    bool ran = false;
    bool completed = false;
    {
        QObject receiver;
        std::promise<void> release;
        thread.post([held = release.get_future().share()] { held.wait(); });
        thread.call(
            &receiver, [&ran] { ran = true; },
            [&completed](const EngineThread::Failure &) { completed = true; });
        release.set_value();
    }
    thread.submit([] {}).get();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(completed);
}

} // namespace
