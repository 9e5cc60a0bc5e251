// The engine as the progress window will host it: reports reach a receiver that posts
// them to a GUI thread (here the test's own thread, handling a queue as an event loop
// would), the window cancels with its three bounded waits and may close at any time.

#include "BatchHarness.h"
#include "ForwardingRun.h"
#include "MediaProbe.h"
#include "Tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <tuple>
#include <functional>
#include <mutex>
#include <thread>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

using Milliseconds = std::chrono::milliseconds;

// The GUI thread's event queue: events are posted from any thread and handled in order
// by whoever processes the queue.
class EventLoop {
public:
    void Post(std::function<void()> event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    // Handles events until done() holds; false when it does not within the limit.
    bool ProcessUntil(const std::function<bool()>& done, Milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            ProcessPending();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(Milliseconds(1));
        }
    }

    // The window's bounded wait for one engine thread, handling events meanwhile.
    bool WaitFor(WorkerThread& thread, Milliseconds limit)
    {
        return ProcessUntil([&] { return thread.WaitFor(0); }, limit);
    }

private:
    void ProcessPending()
    {
        for (;;) {
            std::function<void()> event;
            {
                std::lock_guard lock(mutex_);
                if (events_.empty())
                    return;
                event = std::move(events_.front());
                events_.pop_front();
            }
            event();
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> events_;
};

// The progress window's receiver: every report becomes an event on the GUI thread, and
// what the window shows is touched there only. A holding receiver keeps the sender of a
// wait = true report until the GUI thread has handled it, as a blocking queued call
// would; Close releases whatever it still holds.
class WindowReceiver : public RunReceiver {
public:
    WindowReceiver(EventLoop& loop, bool holdsSenders) : loop_(loop), holdsSenders_(holdsSenders) {}

    void Close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        handled_.notify_all();
    }

    // What the window was told, in the order it handled it (GUI thread only).
    std::vector<std::string> Events;
    std::vector<BatchEnd> Ends;

    void OnLog(LogLevel, const std::string& line) override
    {
        loop_.Post([this, line] { Events.push_back(line); });
    }
    void OnProgress(float, float, bool wait) override
    {
        if (!wait)
            return; // the window shows them; this test has no use for them
        auto done = std::make_shared<bool>(false);
        loop_.Post([this, done] {
            Events.push_back("last report of the file");
            std::lock_guard lock(mutex_);
            *done = true;
            handled_.notify_all();
        });
        if (holdsSenders_) {
            std::unique_lock lock(mutex_);
            handled_.wait(lock, [&] { return *done || closed_; });
        }
    }
    void OnFinished() override
    {
        loop_.Post([this] { Events.push_back("finished"); });
    }
    void OnBatchEnded(BatchEnd end) override
    {
        loop_.Post([this, end] {
            Events.push_back("batch ended");
            Ends.push_back(end);
        });
    }

private:
    EventLoop& loop_;
    const bool holdsSenders_;
    std::mutex mutex_;
    std::condition_variable handled_;
    bool closed_ = false;
};

// One window with its batch: two minutes of WAV to MP3 in two files, reported through
// a posting receiver or one that holds the sender of each file's last report.
class GuiHost : public ::testing::Test {
protected:
    static constexpr std::int64_t Frames = 60 * 44100;

    TempDir dir;
    EventLoop loop;
    std::unique_ptr<WindowReceiver> receiver;
    std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();
    std::shared_ptr<ForwardingRun> run;

    void Open(bool holdsSenders)
    {
        receiver = std::make_unique<WindowReceiver>(loop, holdsSenders);
        ConversionSettings settings;
        settings.DesDir = dir / "out/";
        run = std::make_shared<ForwardingRun>(settings, *receiver);
        for (const char* name : {"a.wav", "b.wav"}) {
            WriteWav(dir / name, 44100, 2, Frames, Signal::Sweep);
            Queue(*run, dir / name, WavEntry(44100, 2, Frames));
        }
    }

    // Closing the window: what it still holds is released before it detaches.
    void TearDown() override
    {
        if (receiver)
            receiver->Close();
        if (run)
            run->Detach();
    }

    std::size_t CountOf(const std::string& event) const
    {
        const auto& events = receiver->Events;
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
};

class GuiHosts : public GuiHost, public ::testing::WithParamInterface<bool> {};

std::string HostName(bool holdsSenders)
{
    return holdsSenders ? "HoldingTheLastReport" : "Posting";
}

TEST_P(GuiHosts, EveryFileIsConvertedAndEachLastReportArrivesInOrder)
{
    Open(GetParam());
    ASSERT_TRUE(StartBatch(run, context));
    ASSERT_TRUE(loop.ProcessUntil([&] { return !receiver->Ends.empty(); }, Milliseconds(120000)));

    EXPECT_EQ(receiver->Ends, std::vector<BatchEnd>{BatchEnd::Finished});
    EXPECT_EQ(CountOf("last report of the file"), 2u);
    EXPECT_EQ(CountOf("Converting status: OK."), 2u);
    ASSERT_GE(receiver->Events.size(), 2u);
    EXPECT_EQ(receiver->Events.back(), "batch ended");
    EXPECT_EQ(receiver->Events[receiver->Events.size() - 2], "finished");
    // Each file's last report comes between its first line and its status line.
    bool reported = false;
    for (const std::string& event : receiver->Events) {
        if (event == "Start a new converting task.") {
            reported = false;
        } else if (event == "last report of the file") {
            reported = true;
        } else if (event == "Converting status: OK.") {
            EXPECT_TRUE(reported);
        }
    }
}

TEST_P(GuiHosts, TheWindowMayCloseAndLetGoOfRunAndContextMidBatch)
{
    Open(GetParam());
    // MP3 sources, so that the batch thread decodes with the context's handle.
    ConversionSettings settings;
    settings.DesDir = dir / "mp3s/";
    settings.OutputFormat = 1;
    auto mp3Run = std::make_shared<ForwardingRun>(settings, *receiver);
    for (const char* name : {"a", "b"}) {
        const std::string mp3 = dir / (std::string(name) + ".mp3");
        EncodeMp3WithTool(dir / (std::string(name) + ".wav"), mp3, "-b 128");
        AudioFileInfo info;
        ASSERT_EQ(ProbeFile(mp3, info, *context), "");
        Queue(*mp3Run, mp3, info);
    }
    ASSERT_TRUE(StartBatch(mp3Run, context));
    ASSERT_TRUE(loop.ProcessUntil([&] { return mp3Run->FileDone.load() > 0; }, Milliseconds(30000)));

    // The window goes without cancelling: the batch goes on with nobody listening, and
    // the engine frees the run and the context when its threads are done with them.
    receiver->Close();
    mp3Run->Detach();
    const std::weak_ptr<ForwardingRun> watchRun = mp3Run;
    const std::weak_ptr<EngineContext> watchContext = context;
    mp3Run.reset();
    context.reset();
    receiver.reset();

    EXPECT_TRUE(WaitUntil([&] { return watchRun.expired() && watchContext.expired(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(WorkerThread::WaitForAll(10000));
    for (const char* name : {"mp3s/a.wav", "mp3s/b.wav"})
        EXPECT_NEAR(static_cast<double>(ReadSoundFile(dir / name).Frames), Frames, 4 + Frames * 0.002) << name;
}

INSTANTIATE_TEST_SUITE_P(Hosts, GuiHosts, ::testing::Bool(),
                         [](const auto& info) { return HostName(info.param); });

// When Cancel is pressed, relative to the batch.
enum class Moment { BeforeTheFirstFile, WhileEncoding, WhilePausedOnFullRings };

const char* Describe(Moment moment)
{
    static const char* const names[] = {"BeforeTheFirstFile", "WhileEncoding", "WhilePausedOnFullRings"};
    return names[static_cast<int>(moment)];
}

void PrintTo(Moment moment, std::ostream* out) { *out << Describe(moment); }

class GuiHostCancel : public GuiHost, public ::testing::WithParamInterface<std::tuple<bool, Moment>> {};

TEST_P(GuiHostCancel, EndsEveryThreadWithinTheWindowsThreeWaits)
{
    const auto [holdsSenders, when] = GetParam();
    Open(holdsSenders);
    run->BatchStartDelay = 500; // as for a window
    ASSERT_TRUE(StartBatch(run, context));
    if (when == Moment::WhileEncoding) {
        ASSERT_TRUE(loop.ProcessUntil([&] { return run->FileDone.load() > 0; }, Milliseconds(30000)));
    } else if (when == Moment::WhilePausedOnFullRings) {
        run->Paused.Set();
        loop.ProcessUntil([] { return false; }, Milliseconds(1500));
    }

    // Cancel as the window does it: the writers pause while it asks; on Yes it stops the
    // batch and waits for each thread at most 1000 ms, handling events meanwhile.
    run->Paused.Set();
    run->Cancel();
    EXPECT_TRUE(loop.WaitFor(run->EffectsThread, Milliseconds(1000)));
    EXPECT_TRUE(loop.WaitFor(run->EncoderThread, Milliseconds(1000)));
    EXPECT_TRUE(loop.WaitFor(run->BatchThread, Milliseconds(1000)));
    EXPECT_FALSE(run->EffectsThread.Alive() || run->EncoderThread.Alive() || run->BatchThread.Alive());

    loop.ProcessUntil([&] { return !receiver->Ends.empty(); }, Milliseconds(1000));
    EXPECT_EQ(receiver->Ends, std::vector<BatchEnd>{BatchEnd::Cancelled});
    EXPECT_EQ(CountOf("finished"), 0u);
}

std::string CancelName(const ::testing::TestParamInfo<std::tuple<bool, Moment>>& info)
{
    return HostName(std::get<0>(info.param)) + "_" + Describe(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Hosts, GuiHostCancel,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Moment::BeforeTheFirstFile, Moment::WhileEncoding,
                                                              Moment::WhilePausedOnFullRings)),
                         CancelName);

TEST(ForwardingRun, DetachWaitsForHooksInProgressAndStopsForwarding)
{
    // Engine threads report without pause while the window detaches and destroys its
    // receiver; none may reach the receiver once Detach has returned.
    struct Counter : RunReceiver {
        std::atomic<int> Calls{0};
        std::atomic<bool> Gone{false};
        void Count()
        {
            EXPECT_FALSE(Gone.load()) << "a hook ran after Detach";
            ++Calls;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        void OnLog(LogLevel, const std::string&) override { Count(); }
        void OnProgress(float, float, bool) override { Count(); }
        void OnFinished() override { Count(); }
        void OnBatchEnded(BatchEnd) override { Count(); }
    };
    auto receiver = std::make_unique<Counter>();
    auto run = std::make_shared<ForwardingRun>(ConversionSettings{}, *receiver);
    std::atomic<bool> stop{false};
    std::vector<std::thread> engine;
    for (int i = 0; i < 4; ++i)
        engine.emplace_back([&, i] {
            while (!stop.load()) {
                if (i % 2)
                    run->PostLog(LogInfo, "line");
                else
                    run->ReportProgress(1.0f, 2.0f, i == 0);
            }
        });
    ASSERT_TRUE(WaitUntil([&] { return receiver->Calls.load() > 100; }));

    run->Detach();
    receiver->Gone = true;
    const int calls = receiver->Calls.load();
    receiver.reset(); // the window is gone; a late hook would touch freed memory
    std::this_thread::sleep_for(Milliseconds(50));
    stop = true;
    for (auto& thread : engine)
        thread.join();
    EXPECT_GT(calls, 100);
    EXPECT_FALSE(run->Attached());
}

} // namespace
