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

#if defined(__x86_64__)
namespace {

// XINUSE (XGETBV with ECX=1) says which register states are in use; bit 2 is the upper
// halves of the AVX registers.
bool CanReadStatesInUse()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
    if ((c & (1u << 27)) == 0 || (c & (1u << 28)) == 0) // OSXSAVE, AVX
        return false;
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u) // the system saves the SSE and AVX registers
        return false;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0xD), "c"(1));
    return (a & (1u << 2)) != 0;
}

unsigned StatesInUse()
{
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return low;
}

constexpr unsigned UpperHalves = 1u << 2;

} // namespace

TEST(WorkerThread, StartsWithTheUpperHalvesOfTheAvxRegistersClear)
{
    // Left in use by the starting thread (as Qt's settings code does), they
    // made every SSE instruction of LAME and SoX slower on the threads started after.
    if (!CanReadStatesInUse())
        GTEST_SKIP() << "this processor does not report which register states are in use";
    std::atomic<unsigned> inThread{~0u};
    WorkerThread thread;
    __asm__ volatile("vpcmpeqb %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
    const unsigned here = StatesInUse();
    thread.Start([&] { inThread = StatesInUse(); });
    ASSERT_TRUE(thread.WaitFor(5000));
    __asm__ volatile("vzeroupper");
    if ((here & UpperHalves) == 0)
        GTEST_SKIP() << "this processor does not report the state in use after a 256-bit instruction";
    EXPECT_EQ(inThread.load() & UpperHalves, 0u);
}
#endif
