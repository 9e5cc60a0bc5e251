#include "ParallelBatch.h"

#include "FileWorker.h"
#include "OutputName.h"
#include "ProgressClock.h"
#include "ThisProcess.h"
#include "Tick.h"
#include "WorkerSchema.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Worker {
    pid_t Pid = -1;
    int Socket = -1;
    std::unique_ptr<WorkerMessageReader> Reader;
    std::optional<std::size_t> File; // the file it converts
    bool Killed = false;             // by us, after it did not answer a cancel in time
    bool Paused = false;             // as last told
    bool Ready = false;              // it said it waits for files
    std::optional<int> Status;       // as waitpid gave it, once reaped

    bool Idle() const { return Socket >= 0 && !File; }
};

// A line of a file's block not printed yet: a log line, or the reason for an error line
// (ours or the worker's).
struct PendingLine {
    enum { Log, Reason } Kind = Log;
    LogLevel Level = LogInfo;
    std::string Text;
};

struct FileState {
    bool Started = false;
    bool Reserved = false;
    bool Done = false;
    BatchEnd End = BatchEnd::Failed;
    bool PathsShown = false; // the run was given its source and destination
    float Percent = 0;
    float Seconds = 0;       // of audio written
    std::uint32_t StartTick = 0;
    std::uint32_t EndTick = 0;
    std::string Named;   // the output's name as the file was started
    ReservedFile Output; // what its worker created
    std::vector<PendingLine> Lines;
};

bool StartWorker(Worker& worker, const WorkerMessage& settings, const std::string& program)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    char name[] = "orlenza-convert";
    std::string argument = FileWorkerArgument;
    char* argv[] = {name, argument.data(), nullptr};
    const int spawned = ::posix_spawn(&worker.Pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return false;
    }
    worker.Socket = ends[0];
    worker.Reader = std::make_unique<WorkerMessageReader>(ends[0]);
    if (SendWorkerMessage(worker.Socket, settings))
        return true;
    ::close(worker.Socket);
    ::waitpid(worker.Pid, nullptr, 0);
    return false;
}

// Reaps the worker if it has ended, waiting up to the given time for that.
bool Reap(Worker& worker, std::uint32_t milliseconds)
{
    const std::uint32_t start = GetTickCount();
    while (!worker.Status) {
        int status = 0;
        const pid_t ended = ::waitpid(worker.Pid, &status, WNOHANG);
        if (ended == worker.Pid || (ended < 0 && errno != EINTR))
            worker.Status = ended == worker.Pid ? status : 0;
        else if (GetTickCount() - start >= milliseconds)
            return false;
        else
            Sleep(1);
    }
    return true;
}

// How a worker that went away ended, for the reason line.
std::string HowItEnded(const Worker& worker)
{
    if (!worker.Status || !WIFSIGNALED(*worker.Status))
        return "ended unexpectedly";
    const int signal = WTERMSIG(*worker.Status);
    const char* name = sigabbrev_np(signal);
    return std::string("was ended by signal ") + (name ? std::string("SIG") + name : std::to_string(signal));
}

// Removes the output a worker created, as long as its name still holds that file; the
// line to print, if any: only the removal of something written is worth one, and so is
// an output that stays.
std::optional<PendingLine> RemoveUnfinishedOutput(const ReservedFile& output)
{
    struct stat now {};
    if (output.Created.empty() || ::lstat(output.Created.c_str(), &now) != 0 || now.st_dev != output.Device
        || now.st_ino != output.Inode)
        return std::nullopt;
    if (::unlink(output.Created.c_str()) != 0)
        return PendingLine{PendingLine::Log, LogError,
                           FormatLine(LogText::FailedOutputKept, output.Path.c_str(), SystemErrorText(errno).c_str())};
    if (now.st_size == 0)
        return std::nullopt;
    return PendingLine{PendingLine::Log, LogWarning, FormatLine(LogText::FailedOutputRemoved, output.Path.c_str())};
}

class Coordinator {
public:
    Coordinator(ConversionRun& run, WorkerBatch batch)
        : run_(run), files_(run.Tasks.size()), batch_(std::move(batch)), more_(bool(batch_.QueueMore))
    {
        jobs_ = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(batch_.Jobs, 1)), 1, run.Tasks.size());
        if (batch_.Program.empty()) {
            // Under an interpreter (valgrind, say) /proc/self/exe itself names the interpreter.
            batch_.Program = ProgramPath();
            if (batch_.Program.empty())
                batch_.Program = "/proc/self/exe";
        }
        ConversionSettings settings = run.Settings;
        if (settings.EncoderThreads == 0)
            settings.EncoderThreads = std::max(1, AvailableCores() / static_cast<int>(jobs_));
        settings_ = SettingsMessage(settings);
        workers_.reserve(jobs_);
    }

    bool Run();

private:
    bool StartWorkers(std::uint32_t opened);
    void AwaitReady(Worker& worker, std::uint32_t opened);
    void CancelFiles();
    void KillUnanswered();
    bool StartFiles();
    void Receive(Worker& worker);
    void Take(Worker& worker, const WorkerReport& report);
    void Lost(Worker& worker);
    void Prune();
    void Ended(std::size_t index, BatchEnd end);
    void EndWorkers();
    void EndBatch(std::uint32_t start);
    void PrintDone();
    void ShowFace();
    void ShowProgress();
    void PassOnPause();
    bool QueueMore();

    ConversionRun& run_;
    std::deque<FileState> files_; // grows as files are queued: references to one stay
    WorkerBatch batch_;
    bool more_;                 // files may still be queued
    std::size_t jobs_ = 1;
    WorkerMessage settings_;
    std::vector<Worker> workers_;
    std::vector<Worker> gone_;  // workers that went away mid-batch, to be reaped
    std::size_t next_ = 0;      // the next file to start
    std::size_t printed_ = 0;   // files whose blocks are printed whole
    std::optional<std::size_t> face_; // the file the run's title and paths show
    std::set<std::string> reasons_; // said already
    bool stopped_ = false;      // no file starts any more
    bool failed_ = false;       // a failed file stopped the batch
    bool cancelled_ = false;
    bool paused_ = false;
    std::uint32_t cancelTick_ = 0;
};

bool Coordinator::Run()
{
    const std::uint32_t opened = GetTickCount();
    if (!StartWorkers(opened))
        return false;
    if (const std::uint32_t waited = GetTickCount() - opened; waited < batch_.StartDelay)
        Sleep(batch_.StartDelay - waited);
    if (batch_.BeforeFirstFile)
        batch_.BeforeFirstFile();
    const std::uint32_t start = GetTickCount();
    run_.BatchStartTick = start;
    run_.CurrentIndex = 0;
    std::uint32_t lastDraw = start;
    for (;;) {
        if (!run_.Running.IsSet() && !cancelled_)
            CancelFiles();
        if (cancelled_ && GetTickCount() - cancelTick_ >= batch_.CancelGrace)
            KillUnanswered();
        PassOnPause();
        Prune();
        if (!StartFiles())
            return false;
        PrintDone();
        ShowFace();
        // The queue grows a file at a time between looks at the workers, so that each
        // file's end soon starts the next (even after a stop, every input is told).
        QueueMore();
        std::vector<pollfd> busy;
        for (const Worker& worker : workers_)
            if (worker.File)
                busy.push_back({worker.Socket, POLLIN, 0});
        if (busy.empty() && (stopped_ || next_ == files_.size()) && !more_)
            break;
        if (::poll(busy.data(), busy.size(), more_ ? 0 : 100) > 0)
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
    EndWorkers();
    PrintDone();
    ShowProgress();
    EndBatch(start);
    return true;
}

void Coordinator::CancelFiles()
{
    cancelled_ = true;
    stopped_ = true;
    cancelTick_ = GetTickCount();
    for (Worker& worker : workers_)
        if (worker.File)
            SendWorkerMessage(worker.Socket, CancelMessage());
}

// A worker that does not answer (stopped, say) must not hold the batch up: once its file
// has had its time to end, it is killed, and its output is then removed as any that a
// worker left.
void Coordinator::KillUnanswered()
{
    for (Worker& worker : workers_)
        if (worker.File && !worker.Killed) {
            worker.Killed = true;
            ::kill(worker.Pid, SIGKILL);
        }
}

// Every worker starts before the first file rather than as the file before its first is
// named. During the host's pause they start one after another, each once the one before
// is ready: a start-up is mostly loading libraries, a core's worth, and two at once
// would leave the host's own thread none. Past the pause, or without one, the rest
// start at once.
bool Coordinator::StartWorkers(std::uint32_t opened)
{
    while (workers_.size() < jobs_) {
        if (!workers_.empty())
            AwaitReady(workers_.back(), opened);
        Worker worker;
        if (!StartWorker(worker, settings_, batch_.Program)) {
            if (workers_.empty())
                return false; // nothing started
            jobs_ = workers_.size(); // make do with the workers there are
            break;
        }
        workers_.push_back(std::move(worker));
    }
    return true;
}

// Waits until the worker is ready or gone, or the pause that began at opened is over.
void Coordinator::AwaitReady(Worker& worker, std::uint32_t opened)
{
    while (!worker.Ready && worker.Socket >= 0) {
        const std::uint32_t waited = GetTickCount() - opened;
        if (waited >= batch_.StartDelay)
            return;
        pollfd fd{worker.Socket, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(batch_.StartDelay - waited)) > 0)
            Receive(worker);
    }
}

bool Coordinator::StartFiles()
{
    while (!stopped_ && (next_ < files_.size() || QueueMore())) {
        // Names are chosen in queue order, as one file at a time chooses them.
        if (next_ > 0 && !files_[next_ - 1].Reserved && !files_[next_ - 1].Done)
            return true;
        auto idle = std::find_if(workers_.begin(), workers_.end(), [](const Worker& w) { return w.Idle(); });
        if (idle == workers_.end()) {
            if (workers_.size() == jobs_)
                return true;
            Worker worker;
            if (!StartWorker(worker, settings_, batch_.Program)) {
                if (workers_.empty() && gone_.empty())
                    return false; // nothing started
                if (workers_.empty()) {
                    // No worker is left to convert the rest.
                    stopped_ = true;
                    failed_ = !cancelled_;
                    return true;
                }
                jobs_ = workers_.size(); // make do with the workers there are
                continue;
            }
            if (paused_ && SendWorkerMessage(worker.Socket, PauseMessage(true)))
                worker.Paused = true;
            workers_.push_back(std::move(worker));
            idle = workers_.end() - 1;
        }
        idle->File = next_;
        files_[next_].Started = true;
        files_[next_].StartTick = GetTickCount();
        // Outputs get their names only when whole: the names of the files being written
        // are taken already, so that names go in queue order, as one file at a time has them.
        CConversionTask task = run_.Tasks[next_];
        if (task.Existing == WriteUnderFreeName)
            task.DestPath = FreeOutputName(task.DestPath, [&](const std::string& name) {
                return std::any_of(files_.begin(), files_.end(), [&](const FileState& other) {
                    return other.Started && !other.Done && other.Named == name;
                });
            });
        files_[next_].Named = task.DestPath;
        ++next_;
        if (!SendWorkerMessage(idle->Socket, FileMessage(*idle->File, task)))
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
        if (message->Kind == WorkerMessageKind::Ready && message->Fields.empty()) {
            worker.Ready = true;
            continue;
        }
        const std::optional<WorkerReport> report = ReportOf(*message);
        // A worker that says what cannot be read cannot be trusted with its file.
        if (!report || report->Index >= files_.size()) {
            ::kill(worker.Pid, SIGKILL);
            Lost(worker);
            return;
        }
        Take(worker, *report);
    }
}

void Coordinator::Take(Worker& worker, const WorkerReport& report)
{
    FileState& file = files_[report.Index];
    switch (report.Kind) {
    case WorkerMessageKind::Log:
        file.Lines.push_back({PendingLine::Log, report.Level, report.Text});
        break;
    case WorkerMessageKind::Reason:
        file.Lines.push_back({PendingLine::Reason, LogError, report.Text});
        break;
    case WorkerMessageKind::Progress:
        file.Percent = report.Percent;
        file.Seconds = report.Seconds;
        break;
    case WorkerMessageKind::Reserved:
        // Again when the output's name was taken while it was written: shown anew.
        file.PathsShown = file.PathsShown && !file.Reserved;
        file.Reserved = true;
        file.Output = report.Output;
        // The next file starts now, whatever this worker says next: a file that fails
        // at once must not keep the next one from starting when a moment later it would
        // have. (The workers are reserved for: no reference to one moves.)
        StartFiles();
        break;
    case WorkerMessageKind::Done:
        file.Seconds = report.Seconds;
        Ended(report.Index, report.End);
        if (worker.File == report.Index)
            worker.File.reset();
        break;
    default:
        break;
    }
}

// A worker that went away (or never came up) takes its file down with it; what it left
// of the output goes.
void Coordinator::Lost(Worker& worker)
{
    ::close(worker.Socket);
    worker.Socket = -1;
    Reap(worker, 200);
    if (worker.File && !files_[*worker.File].Done) {
        FileState& file = files_[*worker.File];
        if (std::optional<PendingLine> removal = RemoveUnfinishedOutput(file.Output))
            file.Lines.push_back(*removal);
        file.Lines.push_back({PendingLine::Log, LogError, LogText::StatusError});
        const std::string& source = run_.Tasks[*worker.File].SourcePath;
        file.Lines.push_back(
            {PendingLine::Reason, LogError,
             worker.Killed ? FormatLine("the worker converting %s did not stop within %u ms of the cancel and was killed",
                                        source.c_str(), batch_.CancelGrace)
                           : "the worker converting " + source + " " + HowItEnded(worker)});
        file.Seconds = 0;
        Ended(*worker.File, worker.Killed ? BatchEnd::Cancelled : BatchEnd::Failed);
    }
    worker.File.reset();
}

// Workers that went away leave their places to new ones (with KeepGoing the batch goes
// on), and are reaped at the end.
void Coordinator::Prune()
{
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->Socket >= 0) {
            ++it;
            continue;
        }
        gone_.push_back(std::move(*it));
        it = workers_.erase(it);
    }
}

// Counts a file once, by how it ended; a failure starts no other file unless KeepGoing.
void Coordinator::Ended(std::size_t index, BatchEnd end)
{
    FileState& file = files_[index];
    file.Done = true;
    file.End = end;
    file.EndTick = GetTickCount();
    switch (end) {
    case BatchEnd::Finished:
        if (LeftOut(run_.Tasks[index].Existing))
            ++run_.FilesLeftOut;
        else
            ++run_.FilesConverted;
        return;
    case BatchEnd::Failed:
        ++run_.FilesFailed;
        if (!run_.Settings.KeepGoing) {
            stopped_ = true;
            failed_ = !cancelled_;
        }
        return;
    case BatchEnd::Cancelled:
        ++run_.FilesCancelled;
        stopped_ = true;
        return;
    }
}

// Each worker ends once its socket closes; one that does not within the grace (stopped,
// say) is killed.
void Coordinator::EndWorkers()
{
    for (Worker& worker : workers_)
        if (worker.Socket >= 0)
            ::close(worker.Socket);
    const std::uint32_t start = GetTickCount();
    for (std::vector<Worker>* list : {&workers_, &gone_})
        for (Worker& worker : *list) {
            const std::uint32_t waited = GetTickCount() - start;
            if (!Reap(worker, waited < batch_.CancelGrace ? batch_.CancelGrace - waited : 0)) {
                ::kill(worker.Pid, SIGKILL);
                while (::waitpid(worker.Pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
        }
}

void Coordinator::EndBatch(std::uint32_t start)
{
    const auto total = static_cast<int>(files_.size());
    if ((cancelled_ || run_.FilesCancelled > 0) && !failed_) {
        run_.Cancel();
        return;
    }
    if (failed_) {
        run_.Fail();
        if (run_.SayWhenStopped)
            run_.PostLogf(LogError, LogText::BatchStopped, total - run_.FilesConverted.load() - run_.FilesLeftOut.load(),
                          total);
        return;
    }
    float seconds = 0;
    for (const FileState& file : files_)
        seconds += file.Seconds;
    run_.OverallSeconds = seconds;
    if (total > 1) {
        const float elapsed = SecondsBetween(start, GetTickCount());
        run_.PostLog(LogInfo, LogText::Separator);
        run_.PostLogf(LogInfo, LogText::TotalTime, elapsed, Speed(seconds, elapsed));
    }
    run_.PostFinished();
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
        file.Lines.clear();
        if (!file.Done)
            return;
        // After its lines, as a batch in this process says it, unless the face said it.
        if (!file.PathsShown)
            run_.SetSourceAndDestination(run_.Tasks[printed_].SourcePath, file.Output.Path);
        run_.PostFileEnded({printed_, file.End, file.Seconds, SecondsBetween(file.StartTick, file.EndTick), 0,
                            file.End == BatchEnd::Finished && LeftOut(run_.Tasks[printed_].Existing)});
        ++printed_;
    }
}

bool Coordinator::QueueMore()
{
    if (!more_)
        return false;
    more_ = batch_.QueueMore();
    files_.resize(run_.Tasks.size());
    return more_;
}

// The run shows the earliest unfinished file as a batch in this process shows the file
// it converts: its number in the title, its paths once it has its name, its clock.
void Coordinator::ShowFace()
{
    std::size_t oldest = std::min(printed_, files_.size() - 1);
    // Behind a failure no file starts any more: the face ends on the last that started,
    // as a batch of one file at a time ends on the file that failed.
    if (!files_[oldest].Started && next_ > 0)
        oldest = std::min(oldest, next_ - 1);
    FileState& file = files_[oldest];
    if (face_ != oldest) {
        face_ = oldest;
        run_.CurrentIndex = static_cast<std::int32_t>(oldest);
        run_.SetTitle(FormatLine("Converting %d/%d", static_cast<int>(oldest) + 1, static_cast<int>(run_.Tasks.size())));
    }
    if (file.Started)
        run_.FileStartTick = file.StartTick;
    if (file.Reserved && !file.PathsShown && !file.Done) {
        file.PathsShown = true;
        run_.SetSourceAndDestination(run_.Tasks[oldest].SourcePath, file.Output.Path);
    }
}

void Coordinator::ShowProgress()
{
    std::uint64_t done = 0;
    float seconds = 0;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const FileState& file = files_[i];
        const CConversionTask& task = run_.Tasks[i];
        const double part = file.Done ? 1.0 : file.Started ? std::clamp(file.Percent, 0.0f, 100.0f) / 100.0 : 0.0;
        done += static_cast<std::uint64_t>(part * static_cast<double>(task.TotalSamples));
        seconds += file.Seconds;
    }
    const FileState& face = files_[std::min(printed_, files_.size() - 1)];
    run_.FileSeconds = face.Seconds;
    run_.OverallSeconds = seconds;
    run_.ReportProgress(face.Done ? 100.0f : face.Percent, Percent(done, run_.BatchTotal), false);
    if (batch_.Tick)
        batch_.Tick();
}

// Pause and Resume reach every worker, each told once.
void Coordinator::PassOnPause()
{
    paused_ = run_.Paused.IsSet();
    for (Worker& worker : workers_)
        if (worker.Socket >= 0 && worker.Paused != paused_ && SendWorkerMessage(worker.Socket, PauseMessage(paused_)))
            worker.Paused = paused_;
}

} // namespace

bool ConvertInWorkers(ConversionRun& run, WorkerBatch batch)
{
    if (run.Tasks.empty())
        return false;
    Coordinator coordinator(run, std::move(batch));
    return coordinator.Run();
}

int FilesAtOnceFor(int asked, std::size_t tasks, std::int32_t encoderThreads, int cores)
{
    cores = std::max(cores, 1);
    int files = asked > 0 ? asked : cores;
    if (encoderThreads > 1)
        files = std::min(files, std::max(1, cores / encoderThreads));
    return static_cast<int>(std::clamp<std::size_t>(static_cast<std::size_t>(files), 1, std::max<std::size_t>(tasks, 1)));
}
