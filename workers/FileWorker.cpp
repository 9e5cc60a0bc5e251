#include "FileWorker.h"

#include "BatchRun.h"
#include "EngineContext.h"
#include "HeapTuning.h"
#include "LogLines.h"
#include "WorkerSchema.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int Parent = STDIN_FILENO;

std::atomic<bool> Terminated{false};
std::atomic<ConversionRun*> RunningBatch{nullptr};
static_assert(std::atomic<ConversionRun*>::is_always_lock_free);

extern "C" void OnTerminate(int)
{
    Terminated.store(true);
    if (ConversionRun* run = RunningBatch.load())
        run->Cancel();
}

// Sends under the lock: the batch thread and the file's threads report at once.
class ParentLine {
public:
    void Send(const WorkerMessage& message)
    {
        std::lock_guard lock(mutex_);
        SendWorkerMessage(Parent, message);
    }

private:
    std::mutex mutex_;
};

// One file's run: every report goes to the parent, tagged with the file's index.
class WorkerRun : public ConversionRun {
public:
    WorkerRun(const ConversionSettings& settings, ParentLine& parent, std::size_t index)
        : ConversionRun(settings), parent_(parent), index_(index)
    {
        // The parent says how the whole batch ended.
        SayWhenStopped = false;
    }

    // How the file ended: as the batch counted it (a batch that goes on past failures
    // ends finished), else as a start that was refused.
    BatchEnd End() const
    {
        if (FilesFailed.load() > 0)
            return BatchEnd::Failed;
        if (FilesCancelled.load() > 0)
            return BatchEnd::Cancelled;
        return FilesConverted.load() > 0 ? BatchEnd::Finished : end_.load();
    }

protected:
    void OnLog(LogLevel level, const std::string& line) override { parent_.Send(LogMessage(index_, level, line)); }
    void OnProgress(float filePercent, float, bool) override
    {
        parent_.Send(ProgressMessage(index_, filePercent, FileSeconds.load()));
    }
    void OnFinished() override {}
    void OnBatchEnded(BatchEnd end) override { end_.store(end); }
    // Both come from the batch thread, the creation first.
    void OnOutputCreated(const std::string& path, std::uint64_t device, std::uint64_t inode) override
    {
        output_ = {{}, path, device, inode};
    }
    void OnSourceAndDestination(const std::string&, const std::string& destination) override
    {
        output_.Path = destination;
        parent_.Send(ReservedMessage(index_, output_));
    }
    void OnReason(const std::string& text) override { parent_.Send(ReasonMessage(index_, text)); }

private:
    ParentLine& parent_;
    const std::size_t index_;
    ReservedFile output_;
    std::atomic<BatchEnd> end_{BatchEnd::Failed};
};

// What the parent said between files: whether the writers idle.
void Heed(const WorkerMessage& message, bool& paused)
{
    if (message.Kind == WorkerMessageKind::Pause || message.Kind == WorkerMessageKind::Resume)
        paused = message.Kind == WorkerMessageKind::Pause;
}

// The next message from the parent; nothing once it has gone.
std::optional<WorkerMessage> Receive(WorkerMessageReader& reader)
{
    for (;;) {
        if (auto message = reader.Next())
            return message;
        if (!reader.Fill())
            return std::nullopt;
    }
}

// Converts one file; a Cancel from the parent stops it, and so does the parent's going
// away, as a failure. Pause and Resume hold and release its writers.
void Convert(const ConversionSettings& settings, FileOrder order, const std::shared_ptr<EngineContext>& context,
             WorkerMessageReader& reader, ParentLine& parent, bool& parentGone, bool& paused)
{
    auto run = std::make_shared<WorkerRun>(settings, parent, order.Index);
    run->Paused.Store(paused);
    run->BatchStartDelay = 0;
    run->BatchTotal = order.Task.TotalSamples;
    run->BatchSeconds = AudioSeconds(order.Task, order.Task.TotalSamples);
    run->Tasks.push_back(std::move(order.Task));
    RunningBatch.store(run.get());
    // What the parent said of this file, whether read with the file itself or later.
    const auto heed = [&] {
        while (auto message = reader.Next()) {
            if (message->Kind == WorkerMessageKind::Cancel)
                run->Cancel();
            Heed(*message, paused);
            run->Paused.Store(paused);
        }
    };
    if (StartBatch(run, context)) {
        if (Terminated.load())
            run->Cancel();
        heed();
        while (!run->BatchThread.WaitFor(100)) {
            pollfd fd{Parent, POLLIN, 0};
            if (parentGone || ::poll(&fd, 1, 0) != 1)
                continue;
            if (!reader.Fill()) {
                parentGone = true;
                run->Fail();
            }
            heed();
        }
    }
    RunningBatch.store(nullptr);
    parent.Send(DoneMessage(order.Index, run->End(), run->OverallSeconds.load()));
}

// A file the worker cannot convert: why, and that it failed.
void Refuse(ParentLine& parent, std::size_t index, const std::string& why)
{
    parent.Send(LogMessage(index, LogError, LogText::StatusError));
    parent.Send(ReasonMessage(index, why));
    parent.Send(DoneMessage(index, BatchEnd::Failed, 0));
}

} // namespace

int RunFileWorker()
{
    // Only messages may reach the parent: anything else written to stdout goes to stderr.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    KeepHeapBetweenFiles();

    WorkerMessageReader reader(Parent);
    const std::optional<WorkerMessage> first = Receive(reader);
    if (!first)
        return 1;
    const ReadResult<ConversionSettings> settings = SettingsOf(*first);
    // The engine starts before the first file is sent, while the parent still waits.
    std::shared_ptr<EngineContext> context;
    std::string contextProblem;
    if (settings.Value) {
        try {
            context = std::make_shared<EngineContext>();
        } catch (const std::exception& error) {
            contextProblem = error.what();
        }
    }
    ParentLine parent;
    parent.Send(ReadyMessage());
    bool parentGone = false;
    bool paused = false;
    while (!parentGone && !Terminated.load()) {
        const std::optional<WorkerMessage> message = Receive(reader);
        if (!message)
            break;
        Heed(*message, paused);
        if (message->Kind != WorkerMessageKind::File)
            continue; // a Cancel that came after its file ended, a pause
        ReadResult<FileOrder> order = FileOf(*message);
        if (!order.Value) {
            // Without its index no answer can name the file: the parent then loses this worker.
            std::size_t index = 0;
            if (message->Fields.empty() || !ReadIndex(message->Fields[0], index))
                return 1;
            Refuse(parent, index, "the worker could not read its file: " + order.Problem);
            continue;
        }
        if (!settings.Value) {
            Refuse(parent, order.Value->Index, "the worker could not read its settings: " + settings.Problem);
            continue;
        }
        if (!context) {
            Refuse(parent, order.Value->Index, "the conversion engine cannot start: " + contextProblem);
            return 1;
        }
        Convert(*settings.Value, std::move(*order.Value), context, reader, parent, parentGone, paused);
    }
    return 0;
}
