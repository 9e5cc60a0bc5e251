#include "TestAudio.h"
#include "Tick.h"
#include "WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testaudio::WaitUntil;

// A body that runs until released.
struct Gate {
    std::atomic<bool> Open{false};
    void Hold() const
    {
        while (!Open.load(std::memory_order_acquire))
            Sleep(1);
    }
};

TEST(WorkerThread, ItsOwnThreadMayDropTheLastReference)
{
    // The batch thread may hold the last reference to the run object that owns its
    // WorkerThread: the object is then destroyed on the thread it stands for.
    struct Owner {
        WorkerThread Thread;
    };
    Gate gate;
    auto owner = std::make_shared<Owner>();
    const std::weak_ptr<Owner> watch = owner;
    owner->Thread.Start([owner, &gate] { gate.Hold(); });
    owner.reset();
    gate.Open = true;

    EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }));
    EXPECT_TRUE(WorkerThread::WaitForAll(10000));
}

TEST(WorkerThread, ConcurrentWaitsAllSeeTheEnd)
{
    // The batch thread and a window's Cancel wait for the same worker at once.
    Gate gate;
    WorkerThread thread;
    EXPECT_TRUE(thread.WaitFor(0)) << "nothing started: nothing to wait for";
    thread.Start([&gate] { gate.Hold(); });

    std::atomic<int> ended{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (thread.WaitFor(20000))
                ++ended;
        });
    EXPECT_FALSE(thread.WaitFor(50));
    EXPECT_TRUE(thread.Alive());
    EXPECT_EQ(ended.load(), 0);

    gate.Open = true;
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(ended.load(), 4);
    EXPECT_FALSE(thread.Alive());
    EXPECT_TRUE(thread.WaitFor(0));
}

TEST(WorkerThread, StartingAgainGivesUpTheEarlierThreadWithoutWaiting)
{
    Gate gate;
    WorkerThread thread;
    thread.Start([&gate] { gate.Hold(); });
    std::atomic<bool> second{false};
    thread.Start([&second] { second = true; });
    EXPECT_TRUE(thread.WaitFor(10000));
    EXPECT_TRUE(second.load());
    gate.Open = true; // the first one, detached, still ends on its own
    EXPECT_TRUE(WorkerThread::WaitForAll(10000));
}

} // namespace
