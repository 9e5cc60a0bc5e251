// The engine's reports reach a window's thread as events, in order, and stop at once when
// the window detaches. Run under ThreadSanitizer too (see scripts/test.sh).
#include "BatchHarness.h"
#include "ForwardingRun.h"
#include "ProgressEvents.h"
#include "QtRunReceiver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace testaudio;

namespace {

// Stands for a window: takes the events on the GUI thread.
class Receiver : public QObject {
public:
    // Types records each conversion event's type in arrival order; Lines is filled only from log
    // events and Ended only from the batch-end event, so Ended stays -1 until that event arrives.
    std::vector<int> Types;
    std::vector<QString> Lines;
    int Ended = -1;

    ~Receiver() override { MarkReceivedFromEngine(); }

protected:
    bool event(QEvent* event) override
    {
        MarkReceivedFromEngine(); // before the event is read at all
        const int type = static_cast<int>(event->type());
        // The conversion events are treated as one range of type numbers; anything outside it goes
        // to the base handler and is not recorded.
        if (type < WM_CONV_PROGRESS || type > WM_CONV_BATCH_ENDED)
            return QObject::event(event);
        Types.push_back(type);
        // The casts rely on the type number: a log event is a LogEvent with its text, and the
        // batch-end event is a ValueEvent carrying the end state.
        if (type == WM_CONV_LOG)
            Lines.push_back(static_cast<LogEvent*>(event)->Line);
        if (type == WM_CONV_BATCH_ENDED)
            Ended = static_cast<ValueEvent*>(event)->Value;
        return true;
    }
};

class RunReceiver : public ::testing::Test {
protected:
    TempDir dir;
    // One engine context is shared by every batch a test starts.
    std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();

    std::shared_ptr<ForwardingRun> Batch(QtRunReceiver& receiver, int files, double seconds)
    {
        ConversionSettings settings;
        settings.OutputFormat = 2;
        settings.DesDir = dir / "out/";
        auto run = std::make_shared<ForwardingRun>(settings, receiver);
        // No start delay, so how long a test waits depends only on the conversion work.
        run->BatchStartDelay = 0;
        for (int i = 0; i < files; ++i) {
            const std::string path = dir / ("f" + std::to_string(i) + ".wav");
            // Each input is written as a real WAV sweep and registered with an entry describing
            // the same rate, channels and length.
            WriteWav(path, 22050, 2, static_cast<std::int64_t>(seconds * 22050), Signal::Sweep);
            const auto [folder, name] = SplitPath(path);
            BuildTask(*run, folder, name, WavEntry(22050, 2, static_cast<std::int64_t>(seconds * 22050)));
        }
        return run;
    }

    // Pumps the Qt event loop in slices of up to 5 ms until the condition holds, returning false
    // after the timeout. With a condition that never holds, it becomes a timed wait that still
    // delivers events.
    static bool Turn(const std::function<bool()>& until, int milliseconds = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!until()) {
            if (clock.elapsed() > milliseconds)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
};

TEST_F(RunReceiver, EveryReportArrivesInOrderAndTheEndLast)
{
    Receiver window;
    QtRunReceiver receiver(&window);
    auto run = Batch(receiver, 3, 0.5);
    ASSERT_TRUE(StartBatch(run, context));
    // The wait is on the end notice itself, since it must be the last event delivered.
    ASSERT_TRUE(Turn([&] { return window.Ended != -1; }));
    run->Detach();

    EXPECT_EQ(window.Ended, static_cast<int>(BatchEnd::Finished));
    EXPECT_EQ(window.Types.back(), WM_CONV_BATCH_ENDED);
    const auto finished = std::find(window.Types.begin(), window.Types.end(), WM_CONV_FINISHED);
    ASSERT_NE(finished, window.Types.end());
    // The finished notice must come directly before the batch end, which is the last type
    // received.
    EXPECT_EQ(finished + 1, window.Types.end() - 1) << "the finished notice, then the end";
    // Three files give at least three progress reports and exactly one title per file.
    EXPECT_GE(std::count(window.Types.begin(), window.Types.end(), WM_CONV_PROGRESS), 3);
    EXPECT_EQ(std::count(window.Types.begin(), window.Types.end(), WM_CONV_TITLE), 3);
    ASSERT_GE(window.Lines.size(), 3u);
    // The first log line is a row of 99 dashes, followed by the start message.
    EXPECT_EQ(window.Lines[0], QString(99, '-'));
    EXPECT_EQ(window.Lines[1], "Start a new converting task.");
    EXPECT_EQ(window.Lines.back().left(18), "Total time elapsed");
}

TEST_F(RunReceiver, NothingArrivesOnceDetachedWhateverTheEngineStillReports)
{
    // Detaching after 0, 30 and 60 ms of event pumping covers a batch just started and one already
    // under way.
    for (int delay : {0, 30, 60}) {
        auto window = std::make_unique<Receiver>();
        QtRunReceiver receiver(window.get());
        // Two 20-second files keep the batch running well past each delay.
        auto run = Batch(receiver, 2, 20.0);
        ASSERT_TRUE(StartBatch(run, context));
        Turn([] { return false; }, delay);
        ASSERT_TRUE(run->BatchThread.Alive()) << "the batch runs on when the window goes";
        // As a closing window does: cancel, detach, then take what was already queued.
        run->Cancel();
        run->Detach();
        // Delivers only what was posted before the detach; the count taken next is the baseline.
        QCoreApplication::sendPostedEvents(window.get());
        const std::size_t received = window->Types.size();
        // Once the batch thread has ended, every report it could still make has been made.
        ASSERT_TRUE(run->BatchThread.WaitFor(10000)) << delay;
        // Anything posted after the detach would be delivered here and change the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(window->Types.size(), received) << "no report after the detach, delay " << delay;
        EXPECT_EQ(window->Ended, -1) << "not even the end notice";
    }
}

TEST_F(RunReceiver, AWindowMayGoWithReportsStillQueuedForIt)
{
    auto window = std::make_unique<Receiver>();
    QtRunReceiver receiver(window.get());
    auto run = Batch(receiver, 1, 1.0);
    ASSERT_TRUE(StartBatch(run, context));
    // The batch ends with its reports still queued, since no events are processed while waiting.
    ASSERT_TRUE(run->BatchThread.WaitFor(20000));
    run->Detach();
    window.reset(); // Qt frees the queued events with their receiver
    // The run goes after the window; the later processEvents must find nothing left for the
    // destroyed window.
    run.reset();
    QCoreApplication::processEvents();
    SUCCEED() << "checked by the sanitizers: no leak, no race, no use after free";
}

} // namespace
