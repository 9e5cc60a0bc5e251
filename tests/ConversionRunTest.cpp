/*
 * Tests ConversionRun, the per-batch state that decides how a batch ends, formats its log lines
 * and turns written-sample counters into file and batch percentages. Most tests use RecordingRun,
 * which keeps what the run posts so the test can read it back through Lines() and Reports().
 * UnreachableRun instead throws from every delivery hook. The outcome tests apply Running, Cancel,
 * Fail and GoOnAfterFailure in set orders, and one loop races a host thread's Cancel against a
 * batch loop that keeps failing files.
 */
#include "ConversionRun.h"
#include "RecordingRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>
#include <atomic>

namespace {

// A window that has gone away: every delivery fails.
class UnreachableRun : public ConversionRun {
public:
    // Built with empty settings, since it only posts and never builds tasks.
    UnreachableRun() : ConversionRun({}) {}

protected:
    // The hooks throw several unrelated kinds (runtime_error, bad_alloc, a plain int), so the test
    // covers throws that are not derived from std::exception too.
    void OnLog(LogLevel, const std::string&) override { throw std::runtime_error("gone"); }
    void OnProgress(float, float, bool) override { throw std::bad_alloc(); }
    void OnFinished() override { throw std::runtime_error("gone"); }
    void OnBatchEnded(BatchEnd) override { throw std::runtime_error("gone"); }
    void OnTitle(const std::string&) override { throw 42; }
};

TEST(ConversionRun, UndeliverableReportsAreDropped)
{
    UnreachableRun run;
    // Each public posting call must return normally even though the hook behind it throws.
    EXPECT_NO_THROW(run.PostLog(LogError, "x"));
    EXPECT_NO_THROW(run.PostLogf(LogInfo, LogText::Source, "/a.wav"));
    EXPECT_NO_THROW(run.ReportProgress(1, 2, true));
    EXPECT_NO_THROW(run.PostFinished());
    EXPECT_NO_THROW(run.PostBatchEnded(BatchEnd::Failed));
    EXPECT_NO_THROW(run.SetTitle("t"));
}

TEST(ConversionRun, TheFirstReasonToStopDecidesTheOutcome)
{
    // Each case starts with Running set, applies Steps, then checks the outcome and that Running
    // is still set only when the outcome is Finished.
    const struct {
        const char* What;
        std::function<void(ConversionRun&)> Steps;
        BatchEnd Expected;
    } cases[] = {
        {"still running", [](ConversionRun&) {}, BatchEnd::Finished},
        {"the host cancels", [](ConversionRun& r) { r.Cancel(); }, BatchEnd::Cancelled},
        {"the host clears Running", [](ConversionRun& r) { r.Running.Clear(); }, BatchEnd::Cancelled},
        {"the engine fails", [](ConversionRun& r) { r.Fail(); }, BatchEnd::Failed},
        {"a stage fails after the cancel", [](ConversionRun& r) { r.Cancel(); r.Fail(); }, BatchEnd::Cancelled},
        {"a stage fails after Running was cleared",
         [](ConversionRun& r) { r.Running.Clear(); r.Fail(); }, BatchEnd::Cancelled},
        {"the host cancels after a failure", [](ConversionRun& r) { r.Fail(); r.Cancel(); }, BatchEnd::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        RecordingRun run;
        run.Running.Set();
        // Order matters: Cancel then Fail ends Cancelled, while Fail then Cancel ends Failed,
        // because only the first stop reason counts.
        c.Steps(run);
        EXPECT_EQ(run.Outcome(), c.Expected);
        // Every stop reason clears Running; "the engine fails", for example, ends Failed with
        // Running cleared.
        EXPECT_EQ(run.Running.IsSet(), c.Expected == BatchEnd::Finished);
    }
}

// A batch that goes on past a failed file sets Running again, unless the host cancelled:
// a cancel is never lost, whenever it comes.
TEST(ConversionRun, GoingOnAfterAFailureNeverLosesACancel)
{
    // Before puts the run in a state, GoesOn says whether GoOnAfterFailure should set Running
    // again, and Expected is the outcome read afterwards.
    const struct {
        const char* What;
        std::function<void(ConversionRun&)> Before;
        bool GoesOn;
        BatchEnd Expected;
    } cases[] = {
        {"a failure alone", [](ConversionRun& r) { r.Fail(); }, true, BatchEnd::Finished},
        {"a second failure", [](ConversionRun& r) { r.Fail(); r.GoOnAfterFailure(); r.Fail(); }, true, BatchEnd::Finished},
        {"a cancel after the failure", [](ConversionRun& r) { r.Fail(); r.Cancel(); }, false, BatchEnd::Failed},
        {"a cancel alone", [](ConversionRun& r) { r.Cancel(); }, false, BatchEnd::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        RecordingRun run;
        run.Running.Set();
        c.Before(run);
        // For "a failure alone", Fail clears Running, GoOnAfterFailure sets it again and the
        // outcome reads Finished; once a cancel has come it returns false and Running stays clear.
        EXPECT_EQ(run.GoOnAfterFailure(), c.GoesOn);
        EXPECT_EQ(run.Running.IsSet(), c.GoesOn);
        EXPECT_EQ(run.Outcome(), c.Expected);
        // A cancel that comes after going on must still clear Running, in every case.
        run.Cancel();
        EXPECT_FALSE(run.Running.IsSet());
    }

    // The host cancels while files keep failing and the batch keeps going on.
    for (int round = 0; round < 200; ++round) {
        RecordingRun run;
        run.Running.Set();
        std::atomic<bool> go{false};
        std::thread host([&] {
            // Busy-waits so the cancel starts as close as possible to the chosen file.
            while (!go.load()) {
            }
            run.Cancel();
        });
        for (int file = 0; file < 50; ++file) {
            if (file == round % 50)
                go.store(true);
            run.Fail();
            // The loop only stops when GoOnAfterFailure refuses, which the checks below require to
            // happen after the cancel.
            if (!run.GoOnAfterFailure())
                break;
        }
        go.store(true);
        host.join();
        EXPECT_FALSE(run.Running.IsSet()) << "round " << round;
        // The cancel has finished by now, so a later failure must not be gone on past, and Running
        // must stay clear.
        run.Fail(); // the batch thread's next file, after the cancel
        EXPECT_FALSE(run.GoOnAfterFailure()) << "round " << round;
        EXPECT_FALSE(run.Running.IsSet()) << "round " << round;
    }
}

// The last line of a batch that went through: all done, or how many of its files failed.
TEST(ConversionRun, TheFinishedLineCountsTheFailedFiles)
{
    RecordingRun run;
    // Only the number of tasks shows in the line; three default tasks give the "of 3".
    run.Tasks.resize(3);
    EXPECT_EQ(run.FinishedLine().Text, "Finished converting, all done");
    EXPECT_EQ(run.FinishedLine().Level, LogInfo);
    // Any nonzero failure count turns the line into an error with the count.
    run.FilesFailed = 2;
    EXPECT_EQ(run.FinishedLine().Text, "Finished converting, 2 of 3 files failed.");
    EXPECT_EQ(run.FinishedLine().Level, LogError);
}

TEST(ConversionRun, FormatsLogLinesWithTheirLevels)
{
    RecordingRun run;
    run.PostLogf(LogInfo, LogText::Source, "/music/a b.wav");
    run.PostLogf(LogInfo, LogText::TimeElapsed, 1.234, 20.5);
    run.PostLogf(LogError, LogText::ErrorOpeningStream, 3ul);
    run.PostLog(LogInfo, LogText::Separator);
    const auto lines = run.Lines();
    ASSERT_EQ(lines.size(), 4u);
    // Source lines put two spaces after the colon and a period after the path, spaces in the path
    // kept as they are.
    EXPECT_EQ(lines[0].Text, "Source:  /music/a b.wav.");
    EXPECT_EQ(lines[0].Level, LogInfo);
    // Both numbers are rounded to two decimals: 1.234 gives 1.23 and 20.5 gives 20.50.
    EXPECT_EQ(lines[1].Text, "Time elapsed 1.23 secs, speed 20.50x.");
    EXPECT_EQ(lines[2].Text, "Error opening encoding stream (3)");
    EXPECT_EQ(lines[2].Level, LogError);
    // The separator is a line of 99 dashes.
    EXPECT_EQ(lines[3].Text, std::string(99, '-'));
}

// At 8000 Hz stereo, one second is 16000 samples, so the 32000 written are 2 seconds. After the
// first 16000, the file is 50% of TotalSamples 32000 and 25% of BatchTotal 64000. Each report's
// Wait flag follows the bool passed to ReportCounters.
TEST(ConversionRun, CountersFeedBothPercentages)
{
    RecordingRun run;
    CConversionTask task;
    task.OutputRate = 8000;
    task.OutputChannels = 2;
    task.TotalSamples = 32000;
    run.BatchTotal = 64000;
    run.CountWritten(task, 16000);
    run.ReportCounters(task, false);
    run.CountWritten(task, 16000);
    run.ReportCounters(task, true);
    EXPECT_EQ(run.FileDone, 32000u);
    EXPECT_EQ(run.OverallDone, 32000u);
    EXPECT_FLOAT_EQ(run.FileSeconds, 2.0f);
    EXPECT_FLOAT_EQ(run.OverallSeconds, 2.0f);
    const auto reports = run.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FLOAT_EQ(reports[0].File, 50.0f);
    EXPECT_FLOAT_EQ(reports[0].Batch, 25.0f);
    EXPECT_FALSE(reports[0].Wait);
    EXPECT_FLOAT_EQ(reports[1].File, 100.0f);
    EXPECT_TRUE(reports[1].Wait);
}

TEST(ConversionRun, ZeroTotalsGiveZeroPercent)
{
    // Percent returns 0 for a zero total instead of dividing, and does not cap results above 100.
    EXPECT_EQ(Percent(5, 0), 0.0f);
    EXPECT_EQ(Percent(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(Percent(3, 2), 150.0f); // estimates may be exceeded; the window clamps
    RecordingRun run;
    CConversionTask task;
    // Zero rate and channels must give zero seconds and a zero file percent, not NaN.
    task.OutputRate = 0;
    task.OutputChannels = 0;
    task.TotalSamples = 0;
    run.CountWritten(task, 100);
    run.ReportCounters(task, false);
    EXPECT_EQ(run.FileSeconds, 0.0f);
    EXPECT_FALSE(std::isnan(run.Reports().at(0).File));
    EXPECT_EQ(run.Reports().at(0).File, 0.0f);
}

} // namespace
