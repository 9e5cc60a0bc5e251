/*
 * Runs as a child process that converts files one at a time for a parent that holds the other end
 * of its standard input. It reads one Settings message, then a File message per file; each file
 * becomes a one-task ConversionRun whose log, progress, reservation and reason callbacks go back
 * as messages tagged with the file's index, ended by a Done message with its end and seconds.
 * While a file converts, Convert checks the parent every 100 ms for a Cancel, and SIGTERM clears
 * the current run's flag through RunningFlag. The message encoders and decoders below fix the
 * field order both sides use.
 */
#include "FileWorker.h"

#include "BatchRun.h"
#include "EngineContext.h"
#include "HeapTuning.h"
#include "LogLines.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

// Messages go both ways over this one descriptor: the parent's socket is duplicated onto standard
// input.
constexpr int Parent = STDIN_FILENO;

// Written by the SIGTERM handler and read by the main loop; RunningFlag points at the running
// file's flag, and is null between files.
std::atomic<bool> Terminated{false};
std::atomic<SharedFlag*> RunningFlag{nullptr};

// Stops the file in progress, if any, and keeps the main loop from taking another.
extern "C" void OnTerminate(int)
{
    Terminated.store(true);
    if (SharedFlag* running = RunningFlag.load())
        running->Clear();
}

std::string Text(std::int64_t value)
{
    return std::to_string(value);
}

// Exact and locale-free, as WorkerMessage::Real reads it.
std::string Text(double value)
{
    char text[32];
    // The shortest text that reads back to the same double; 32 bytes hold any such text.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// One file's run: every report goes to the parent, tagged with the file's index.
class WorkerRun : public ConversionRun {
public:
    // The index is formatted once, as it leads every message this run sends.
    WorkerRun(const ConversionSettings& settings, std::mutex& sending, std::size_t index)
        : ConversionRun(settings), sending_(sending), index_(Text(static_cast<std::int64_t>(index)))
    {
    }

    // Failed until OnBatchEnded stores an end, so a run that never reports one counts as failed.
    BatchEnd End() const { return end_.load(); }

protected:
    void OnLog(LogLevel level, const std::string& line) override
    {
        Send(WorkerMessageKind::Log, {Text(std::int64_t{level}), line});
    }
    void OnProgress(float filePercent, float, bool) override
    {
        // Only the file's own percent is sent; the parent works out the batch totals from every
        // file.
        Send(WorkerMessageKind::Progress, {Text(double{filePercent})});
    }
    // The parent posts the finished notice once, for the whole batch.
    void OnFinished() override {}
    void OnBatchEnded(BatchEnd end) override { end_.store(end); }
    void OnSourceAndDestination(const std::string&, const std::string&) override
    {
        // Only the index: it tells the parent the destination is chosen, so the next file may
        // start.
        Send(WorkerMessageKind::Reserved, {});
    }
    void OnReason(const std::string& text) override { Send(WorkerMessageKind::Reason, {text}); }

private:
    void Send(WorkerMessageKind kind, std::vector<std::string> fields)
    {
        // Field 0 is always the index, which the parent's Receive reads first.
        fields.insert(fields.begin(), index_);
        // The same mutex guards the Done message Convert sends, so no two messages interleave on
        // the socket.
        std::lock_guard lock(sending_);
        SendWorkerMessage(Parent, {kind, std::move(fields)});
    }

    std::mutex& sending_;
    const std::string index_;
    // Atomic because it is stored by a callback and read by Convert.
    std::atomic<BatchEnd> end_{BatchEnd::Failed};
};

// The next message from the parent; nothing once it has gone.
std::optional<WorkerMessage> Receive(WorkerMessageReader& reader)
{
    // Next yields a message already buffered whole; only when there is none does Fill read more,
    // and a Fill that fails (the parent closed) ends the wait.
    for (;;) {
        if (auto message = reader.Next())
            return message;
        if (!reader.Fill())
            return std::nullopt;
    }
}

// Converts one file; a Cancel from the parent (or its going away) stops it.
void Convert(const ConversionSettings& settings, CConversionTask task, std::size_t index,
             const std::shared_ptr<EngineContext>& context, WorkerMessageReader& reader, std::mutex& sending,
             bool& parentGone)
{
    auto run = std::make_shared<WorkerRun>(settings, sending, index);
    // The batch totals are the one file's, so the run's own percent and seconds are the file's.
    run->BatchStartDelay = 0;
    run->BatchTotal = task.TotalSamples;
    run->BatchSeconds = AudioSeconds(task, task.TotalSamples);
    run->Tasks.push_back(std::move(task));
    // Published so the SIGTERM handler can clear this run's flag.
    RunningFlag.store(&run->Running);
    if (StartBatch(run, context)) {
        // A SIGTERM that came before the flag was published would otherwise go unseen by this
        // file.
        if (Terminated.load())
            run->Cancel();
        while (!run->BatchThread.WaitFor(100)) {
            // A zero timeout only asks whether the parent sent anything; once it has gone, the
            // loop just waits for the run to end.
            pollfd parent{Parent, POLLIN, 0};
            if (parentGone || ::poll(&parent, 1, 0) != 1)
                continue;
            if (!reader.Fill())
                parentGone = true;
            // Messages other than Cancel are dropped: the parent sends a File only to a worker
            // without one.
            while (auto message = reader.Next())
                if (message->Kind == WorkerMessageKind::Cancel)
                    run->Cancel();
            // With no parent to receive the result, the file is not worth finishing.
            if (parentGone)
                run->Cancel();
        }
    }
    // Cleared before the run can be released, so the handler never reaches a freed flag.
    RunningFlag.store(nullptr);
    std::lock_guard lock(sending);
    // Sent even when the batch did not start; its end is then Failed.
    SendWorkerMessage(Parent, {WorkerMessageKind::Done,
                               {Text(static_cast<std::int64_t>(index)), Text(static_cast<std::int64_t>(run->End())),
                                Text(double{run->OverallSeconds.load()})}});
}

} // namespace

// Fields 0 to 10, in the order SettingsOf reads them.
WorkerMessage SettingsMessage(const ConversionSettings& s)
{
    return {WorkerMessageKind::Settings,
            {Text(std::int64_t{s.OutputFormat}), s.DesDir, Text(std::int64_t{s.WavSubFormat}),
             Text(std::int64_t{s.WavFreq}), Text(std::int64_t{s.WavChannel}), Text(std::int64_t{s.LameBits}),
             Text(std::int64_t{s.LameChannel}), Text(std::int64_t{s.Mp3Freq}), Text(std::int64_t{s.EncoderThreads}),
             Text(std::int64_t{s.FullBand}), Text(std::int64_t{s.FullPrecision})}};
}

ConversionSettings SettingsOf(const WorkerMessage& m)
{
    ConversionSettings s;
    s.OutputFormat = static_cast<std::int16_t>(m.Number(0));
    s.DesDir = m.Text(1);
    s.WavSubFormat = static_cast<std::int16_t>(m.Number(2));
    s.WavFreq = static_cast<std::int16_t>(m.Number(3));
    s.WavChannel = static_cast<std::int32_t>(m.Number(4));
    s.LameBits = static_cast<std::int16_t>(m.Number(5));
    s.LameChannel = static_cast<std::int16_t>(m.Number(6));
    s.Mp3Freq = static_cast<std::int16_t>(m.Number(7));
    s.EncoderThreads = static_cast<std::int32_t>(m.Number(8));
    s.FullBand = m.Number(9) != 0;
    s.FullPrecision = m.Number(10) != 0;
    return s;
}

// Index at field 0, then the task at fields 1 to 11, in the order TaskOf reads them.
WorkerMessage FileMessage(std::size_t index, const CConversionTask& t)
{
    return {WorkerMessageKind::File,
            {Text(static_cast<std::int64_t>(index)), t.SourcePath, Text(std::int64_t{t.InputFormat}),
             Text(std::int64_t{t.InputRate}), Text(std::int64_t{t.InputChannels}), t.DestPath,
             Text(std::int64_t{t.OutputFormat}), Text(std::int64_t{t.OutputRate}), Text(std::int64_t{t.OutputChannels}),
             Text(static_cast<std::int64_t>(t.TotalSamples)), Text(t.RateRatio), Text(std::int64_t{t.UseEffects.IsSet()})}};
}

// Field 0, the index, is read by the caller.
CConversionTask TaskOf(const WorkerMessage& m)
{
    CConversionTask t;
    t.SourcePath = m.Text(1);
    t.InputFormat = static_cast<std::int32_t>(m.Number(2));
    t.InputRate = static_cast<std::int32_t>(m.Number(3));
    t.InputChannels = static_cast<std::int32_t>(m.Number(4));
    t.DestPath = m.Text(5);
    t.OutputFormat = static_cast<std::int32_t>(m.Number(6));
    t.OutputRate = static_cast<std::int32_t>(m.Number(7));
    t.OutputChannels = static_cast<std::int32_t>(m.Number(8));
    t.TotalSamples = static_cast<std::uint64_t>(m.Number(9));
    t.RateRatio = m.Real(10);
    t.UseEffects.Store(m.Number(11) != 0);
    return t;
}

int RunFileWorker()
{
    // Only messages may reach the parent: anything else written to stdout goes to stderr.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    // A Ctrl-C reaches the whole process group; cancelling is left to the parent's Cancel. With
    // SIGPIPE ignored, a write to a gone parent fails instead of killing the worker.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    KeepHeapBetweenFiles();

    WorkerMessageReader reader(Parent);
    // Anything other than a Settings message first ends the worker with status 1.
    const std::optional<WorkerMessage> settings = Receive(reader);
    if (!settings || settings->Kind != WorkerMessageKind::Settings)
        return 1;
    std::shared_ptr<EngineContext> context;
    std::mutex sending;
    bool parentGone = false;
    while (!parentGone && !Terminated.load()) {
        const std::optional<WorkerMessage> message = Receive(reader);
        if (!message)
            break;
        if (message->Kind != WorkerMessageKind::File)
            continue; // a Cancel that came after its file ended
        // Kept as text to tag the error messages below; "0" when the message carries no fields.
        const std::string index = message->Fields.empty() ? "0" : message->Fields[0];
        // The engine is built once, on the first file, and shared by every later one.
        if (!context) {
            try {
                context = std::make_shared<EngineContext>();
            } catch (const std::exception& error) {
                // The failure is reported as the file's own error line, reason and failed Done,
                // then the worker exits.
                std::lock_guard lock(sending);
                SendWorkerMessage(Parent, {WorkerMessageKind::Log, {index, Text(std::int64_t{LogError}), LogText::StatusError}});
                SendWorkerMessage(Parent, {WorkerMessageKind::Reason,
                                           {index, std::string("the conversion engine cannot start: ") + error.what()}});
                SendWorkerMessage(Parent, {WorkerMessageKind::Done,
                                           {index, Text(static_cast<std::int64_t>(BatchEnd::Failed)), "0"}});
                return 1;
            }
        }
        Convert(SettingsOf(*settings), TaskOf(*message), static_cast<std::size_t>(message->Number(0)), context, reader,
                sending, parentGone);
    }
    return 0;
}
