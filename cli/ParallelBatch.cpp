/*
 * Converts the run's tasks in child processes that are this program started again with the worker
 * argument, each talking over a socket pair. Coordinator::Run loops: it passes on a cancel, starts
 * files on idle workers, prints what can be printed, waits up to 100 ms on the busy sockets and
 * redraws progress at most every 100 ms. Each message updates the FileState of the file it names;
 * lines wait there and PrintDone prints them in queue order, as a serial batch would. When no
 * worker has a file and nothing more will start, sockets are closed, workers reaped and the batch
 * end posted.
 */
#include "ParallelBatch.h"

#include "FileWorker.h"
#include "ProgressClock.h"
#include "ThisProcess.h"
#include "Tick.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to each worker so it runs with this process's environment.
extern char** environ;

namespace {

// Socket becomes -1 once the worker is lost; then it is neither idle nor polled.
struct Worker {
    pid_t Pid = -1;
    int Socket = -1;
    std::unique_ptr<WorkerMessageReader> Reader;
    std::optional<std::size_t> File; // the file it converts

    bool Idle() const { return Socket >= 0 && !File; }
};

// A line of a file's block not printed yet: a log line, or the reason for an error line
// (ours or the worker's).
struct PendingLine {
    enum { Log, Reason } Kind = Log;
    LogLevel Level = LogInfo;
    std::string Text;
};

// Started once sent to a worker, Reserved once its destination is chosen, Done on its Done message
// or when its worker is lost.
struct FileState {
    bool Started = false;
    bool Reserved = false;
    bool Done = false;
    BatchEnd End = BatchEnd::Failed;
    float Percent = 0;
    float Seconds = 0;
    std::vector<PendingLine> Lines;
};

bool StartWorker(Worker& worker, const WorkerMessage& settings)
{
    int ends[2];
    // The parent's end stays close-on-exec; the duplicate on the worker's standard input does not,
    // as dup2 clears that flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    char name[] = "orlenza-convert";
    std::string argument = FileWorkerArgument;
    char* argv[] = {name, argument.data(), nullptr};
    // Under an interpreter (valgrind, say) /proc/self/exe itself names the interpreter.
    const std::string program = ProgramPath();
    const int spawned = ::posix_spawn(&worker.Pid, program.empty() ? "/proc/self/exe" : program.c_str(), &actions,
                                      nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return false;
    }
    worker.Socket = ends[0];
    worker.Reader = std::make_unique<WorkerMessageReader>(ends[0]);
    // The worker expects Settings before anything else; when it cannot be sent, the worker is
    // reaped and counted as not started.
    if (SendWorkerMessage(worker.Socket, settings))
        return true;
    ::close(worker.Socket);
    ::waitpid(worker.Pid, nullptr, 0);
    return false;
}

class Coordinator {
public:
    Coordinator(TerminalRun& run, int jobs) : run_(run), files_(run.Tasks.size())
    {
        // Between 1 and the number of tasks: asking for 8 jobs with 3 tasks starts 3 workers.
        // ConvertInWorkers has made sure there is a task.
        jobs_ = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), 1, run.Tasks.size());
        ConversionSettings settings = run.Settings;
        if (settings.EncoderThreads == 0)
            settings.EncoderThreads = std::max(1, AvailableCores() / static_cast<int>(jobs_));
        settings_ = SettingsMessage(settings);
        workers_.reserve(jobs_);
    }

    bool Run();

private:
    bool StartFiles();
    void Receive(Worker& worker);
    void Lost(Worker& worker);
    void PrintDone();
    void ShowProgress();
    void Stop(bool failure)
    {
        stopped_ = true;
        // A failure, once recorded, stays.
        failed_ = failed_ || failure;
    }

    TerminalRun& run_;
    std::vector<FileState> files_;
    std::size_t jobs_ = 1;
    WorkerMessage settings_;
    std::vector<Worker> workers_;
    std::size_t next_ = 0;    // the next file to start
    std::size_t printed_ = 0; // files whose blocks are printed whole
    std::set<std::string> reasons_; // said already
    bool stopped_ = false;    // no file starts any more
    bool failed_ = false;
    bool cancelled_ = false;
};

bool Coordinator::Run()
{
    const std::uint32_t start = GetTickCount();
    run_.BatchStartTick = start;
    run_.CurrentIndex = 0;
    std::uint32_t lastDraw = start;
    for (;;) {
        // Done once: after Running is cleared, every busy worker gets one Cancel and no file
        // starts.
        if (!run_.Running.IsSet() && !cancelled_) {
            cancelled_ = true;
            Stop(false);
            for (Worker& worker : workers_)
                if (worker.File)
                    SendWorkerMessage(worker.Socket, {WorkerMessageKind::Cancel, {}});
        }
        // False only when not one worker could be started.
        if (!StartFiles())
            return false;
        PrintDone();
        std::vector<pollfd> busy;
        for (const Worker& worker : workers_)
            if (worker.File)
                busy.push_back({worker.Socket, POLLIN, 0});
        // Ends when no worker has a file and either files stopped starting or every file has
        // started.
        if (busy.empty() && (stopped_ || next_ == files_.size()))
            break;
        // Only busy workers are watched; revents also reports a closed socket, which Receive's
        // Fill then treats as a lost worker.
        if (::poll(busy.data(), busy.size(), 100) > 0)
            for (const pollfd& ready : busy)
                if (ready.revents != 0)
                    for (Worker& worker : workers_)
                        if (worker.Socket == ready.fd)
                            Receive(worker);
        if (GetTickCount() - lastDraw >= 100) {
            lastDraw = GetTickCount();
            ShowProgress();
        }
    }
    // A worker ends once its socket closes.
    for (Worker& worker : workers_) {
        if (worker.Socket >= 0)
            ::close(worker.Socket);
        int status = 0;
        while (::waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Prints what the last pass of the loop received.
    PrintDone();

    if (failed_ || cancelled_) {
        run_.Running.Clear();
        // A cancel alone ends as Cancelled; any failure, cancelled or not, ends as Failed, and no
        // total line is written.
        run_.PostBatchEnded(cancelled_ && !failed_ ? BatchEnd::Cancelled : BatchEnd::Failed);
        return true;
    }
    float seconds = 0;
    // The sum of each file's seconds, against the wall time from start, gives the speed on the
    // total line.
    for (const FileState& file : files_)
        seconds += file.Seconds;
    run_.OverallSeconds = seconds;
    if (files_.size() > 1) {
        const float total = SecondsBetween(start, GetTickCount());
        run_.PostLog(LogInfo, LogText::Separator);
        run_.PostLogf(LogInfo, LogText::TotalTime, total, Speed(seconds, total));
    }
    run_.PostFinished();
    run_.PostBatchEnded(BatchEnd::Finished);
    return true;
}

bool Coordinator::StartFiles()
{
    while (!stopped_ && next_ < files_.size()) {
        // Names are chosen in queue order, as one file at a time chooses them.
        if (next_ > 0 && !files_[next_ - 1].Reserved && !files_[next_ - 1].Done)
            return true;
        auto idle = std::find_if(workers_.begin(), workers_.end(), [](const Worker& w) { return w.Idle(); });
        if (idle == workers_.end()) {
            if (workers_.size() == jobs_)
                return true;
            Worker worker;
            if (!StartWorker(worker, settings_)) {
                if (workers_.empty())
                    return false;
                // No further start is tried; the files go to the workers already running.
                jobs_ = workers_.size(); // make do with the workers there are
                continue;
            }
            workers_.push_back(std::move(worker));
            idle = workers_.end() - 1;
        }
        idle->File = next_;
        // Marked before sending, so a failed send finds the file on the worker and Lost fails it.
        files_[next_].Started = true;
        ++next_;
        if (!SendWorkerMessage(idle->Socket, FileMessage(*idle->File, run_.Tasks[*idle->File])))
            Lost(*idle);
    }
    return true;
}

void Coordinator::Receive(Worker& worker)
{
    if (!worker.Reader->Fill()) {
        Lost(worker);
        return;
    }
    while (const std::optional<WorkerMessage> message = worker.Reader->Next()) {
        // Field 0 names the file; an index out of range is skipped.
        const auto index = static_cast<std::size_t>(message->Number(0));
        if (index >= files_.size())
            continue;
        FileState& file = files_[index];
        switch (message->Kind) {
        case WorkerMessageKind::Log:
            file.Lines.push_back({PendingLine::Log, static_cast<LogLevel>(message->Number(1)), message->Text(2)});
            break;
        case WorkerMessageKind::Reason:
            file.Lines.push_back({PendingLine::Reason, LogError, message->Text(1)});
            break;
        case WorkerMessageKind::Progress:
            file.Percent = static_cast<float>(message->Real(1));
            break;
        case WorkerMessageKind::Reserved:
            file.Reserved = true;
            break;
        case WorkerMessageKind::Done:
            file.Done = true;
            file.End = static_cast<BatchEnd>(message->Number(1));
            file.Seconds = static_cast<float>(message->Real(2));
            // A cancelled file stops further starts without failing the batch; a failed one fails
            // it.
            if (file.End != BatchEnd::Finished)
                Stop(file.End == BatchEnd::Failed);
            // The worker becomes idle only when the Done is for its own file.
            if (worker.File == index)
                worker.File.reset();
            break;
        default:
            break;
        }
    }
}

// A worker that went away (or never came up) takes its file down with it.
void Coordinator::Lost(Worker& worker)
{
    ::close(worker.Socket);
    // The worker is neither idle nor polled again.
    worker.Socket = -1;
    if (!worker.File)
        return;
    FileState& file = files_[*worker.File];
    // A file already done keeps its end; only one cut short gets the error lines and fails the
    // batch.
    if (!file.Done) {
        file.Lines.push_back({PendingLine::Log, LogError, LogText::StatusError});
        file.Lines.push_back({PendingLine::Reason, LogError,
                              "the worker converting " + run_.Tasks[*worker.File].SourcePath + " ended unexpectedly"});
        file.Done = true;
        file.End = BatchEnd::Failed;
        Stop(true);
    }
    worker.File.reset();
}

// The oldest file's lines as they come; the files after it once it is done.
void Coordinator::PrintDone()
{
    while (printed_ < files_.size()) {
        FileState& file = files_[printed_];
        for (const PendingLine& line : file.Lines) {
            if (line.Kind == PendingLine::Log)
                run_.PostLog(line.Level, line.Text);
            // Workers each find the same missing library: its reason is said once.
            else if (reasons_.insert(line.Text).second)
                run_.PostReason("%s", line.Text.c_str());
        }
        // Lines are cleared once printed, so the oldest unfinished file's lines stream out as they
        // arrive without repeating.
        file.Lines.clear();
        if (!file.Done)
            return;
        ++printed_;
    }
}

void Coordinator::ShowProgress()
{
    std::uint64_t done = 0;
    float seconds = 0;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const FileState& file = files_[i];
        const CConversionTask& task = run_.Tasks[i];
        // A file done counts whole, one started by its percent, one not started as nothing: 40% of
        // 1,000,000 samples adds 400,000.
        const double part = file.Done ? 1.0 : file.Started ? std::clamp(file.Percent, 0.0f, 100.0f) / 100.0 : 0.0;
        done += static_cast<std::uint64_t>(part * static_cast<double>(task.TotalSamples));
        seconds += file.Done ? file.Seconds : static_cast<float>(part) * AudioSeconds(task, task.TotalSamples);
    }
    // The oldest file not yet printed whole is shown as current; once all are printed, the last.
    const std::size_t oldest = std::min(printed_, files_.size() - 1);
    run_.CurrentIndex = static_cast<std::int32_t>(oldest);
    run_.OverallSeconds = seconds;
    run_.ReportProgress(files_[oldest].Percent, Percent(done, run_.BatchTotal), false);
    run_.DrawProgress();
}

} // namespace

bool ConvertInWorkers(TerminalRun& run, int jobs)
{
    // Coordinator's clamp needs at least one task.
    if (run.Tasks.empty())
        return false;
    Coordinator coordinator(run, jobs);
    return coordinator.Run();
}
