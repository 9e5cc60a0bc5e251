// orlenza-convert: converts WAV and MP3 files from the command line with the same engine
// and the same Config.ini as the Orlenza window.

#include "BatchRun.h"
#include "CommandLine.h"
#include "EngineContext.h"
#include "FileWorker.h"
#include "FolderTree.h"
#include "HeapTuning.h"
#include "InputFiles.h"
#include "MediaProbe.h"
#include "MessageHandler.h"
#include "ParallelBatch.h"
#include "PathChecks.h"
#include "ProgressClock.h"
#include "RunReport.h"
#include "SettingsStore.h"
#include "TerminalRun.h"
#include "TerminalText.h"
#include "ThisProcess.h"
#include "Tick.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A run ended by a signal exits with 128 + the signal, as the shell reports one.
enum ExitCode { AllConverted = 0, SomethingFailed = 1, UsageError = 2, EndedBySignal = 128 };

std::atomic<ConversionRun*> RunningBatch{nullptr};
std::atomic<int> CaughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<ConversionRun*>::is_always_lock_free);

// Ctrl-C, a closed terminal (SIGHUP) and a polite kill (SIGTERM) stop the batch the way
// Cancel does: the current file is finished, shorter, and nothing else starts. A second
// signal of the same kind ends the program at once.
extern "C" void OnStopSignal(int signal)
{
    int none = 0;
    CaughtSignal.compare_exchange_strong(none, signal);
    if (ConversionRun* run = RunningBatch.load())
        run->Cancel();
}

void InstallStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool Stopped() { return CaughtSignal.load() != 0; }

// The settings in force: Config.ini's, with the command line's over them; saved with
// --save (a failure makes the exit status SomethingFailed) and shown with --show-settings
// on the log's stream. A value the format in force does not take is a usage error: said,
// and nothing done.
ConversionSettings EffectiveSettings(const CommandLine& line, std::FILE* log, int& status)
{
    // Config.ini is only read: the file and its folder are made by --save alone.
    SettingsStore store;
    store.LoadSettings();
    ConversionSettings settings = store.Settings();
    // A format no dialog writes is the one a file without the key gives; said when used.
    if (!line.OutputFormat && OutputFormatOf(settings.OutputFormat) != settings.OutputFormat)
        Complain(FormatLine("Config.ini's OutputFormat=%d is neither 1 (WAV) nor 2 (MP3); MP3 is used",
                            settings.OutputFormat));
    settings.OutputFormat = OutputFormatOf(settings.OutputFormat);
    if (const std::string error = line.ApplyTo(settings); !error.empty()) {
        std::fputs(error.c_str(), stderr);
        status = UsageError;
        return settings;
    }
    for (const std::string& unused : line.UnusedOptions(settings))
        Complain(unused);

    if (line.Save) {
        store.Settings() = settings;
        errno = 0;
        if (!(IsFolder(store.Folder()) || CreateFolderTree(store.Folder())) || !store.SaveSettings()) {
            Complain("the settings could not be saved to " + store.FilePath()
                     + (errno != 0 ? ": " + SystemErrorText(errno) : std::string()));
            status = SomethingFailed;
        }
    }
    if (line.ShowSettings)
        std::fputs(DescribeSettings(settings, store.FilePath()).c_str(), log);
    return settings;
}

// In the system's or the library's words, without the path again.
std::string WhySkipped(const FileEntry& entry, const std::string& path)
{
    if (!entry.Reason.empty())
        return entry.Reason;
    if (!entry.Message.empty())
        return entry.Message;
    if (entry.Info.Format == 0)
        return "not an audio file Orlenza reads";
    const int problem = RegularFileProblem(path);
    return problem != 0 ? RegularFileProblemText(problem) : "holds no audio";
}

// Inputs that never became a task.
struct Leftovers {
    std::size_t Skipped = 0;  // named nothing usable
    std::size_t Existing = 0; // their output exists (--skip-existing) or is up to date (--update)
};

// Queues one file where the settings place it (below its source folder with --keep-tree),
// named by their pattern from its tags; when its output exists and the settings leave it
// out for that (--skip-existing, --update), the output.
std::optional<std::string> Queue(TerminalRun& run, const FileEntry& entry, const InputFile& input)
{
    const CConversionTask& task = BuildTask(run, entry.Folder, entry.Name, entry.Info, &entry.Tags, input.Below);
    if (!LeftOut(task.Existing))
        return std::nullopt;
    std::string existing = task.DestPath;
    run.Tasks.pop_back();
    return existing;
}

// Whether the name pattern reads the tags: probing reads them only then.
bool NamesFromTags(const ConversionSettings& settings)
{
    return settings.NamePattern.find('{') != std::string::npos && settings.NamePattern != DefaultNamePattern;
}

// The batch's totals again, after tasks were taken out.
void Recount(TerminalRun& run)
{
    run.BatchTotal = 0;
    run.BatchSeconds = 0.0f;
    for (const CConversionTask& task : run.Tasks) {
        run.BatchTotal += task.TotalSamples;
        run.BatchSeconds += AudioSeconds(task, task.TotalSamples);
    }
}

// Probes the inputs the command line and its list name, one at a time as the batch asks
// for them, and queues those that can be converted; the others are said on stderr, in
// the inputs' order, and each gets its line in the report. Probing many files takes a
// while: a signal stops it, and the inputs not probed yet are not started.
class InputQueue {
public:
    InputQueue(TerminalRun& run, const CommandLine& line, const std::vector<std::string>& listed,
               EngineContext& context, RunReport& report)
        : run_(run), line_(line), context_(context), report_(report),
          inputs_(CollectInputs(line.Inputs, listed, line.Recursive))
    {
        for (const InputFile& input : inputs_.Files)
            if (!input.Problem.empty())
                Complain(input.Named + ": " + input.Problem);
        for (const auto& repeated : inputs_.Repeated)
            Complain(repeated);
    }

    // Probes inputs until one more task is queued; false once every input is probed.
    bool QueueNext();
    void QueueAll()
    {
        while (QueueNext()) {
        }
    }
    const Leftovers& Left() const { return left_; }

private:
    void Probe(const InputFile& input);
    void Said(const std::string& text)
    {
        // Later inputs are probed while files convert: not over the progress line.
        run_.ClearProgress();
        Complain(text);
    }

    TerminalRun& run_;
    const CommandLine& line_;
    EngineContext& context_;
    RunReport& report_;
    const InputList inputs_;
    std::size_t next_ = 0;
    Leftovers left_;
};

bool InputQueue::QueueNext()
{
    const std::size_t queued = run_.Tasks.size();
    while (next_ < inputs_.Files.size() && run_.Tasks.size() == queued)
        Probe(inputs_.Files[next_++]);
    if (run_.Tasks.size() > queued)
        return true;
    if (next_ == inputs_.Files.size()) {
        next_ = SIZE_MAX; // the end is dealt with once
        if (left_.Existing > 0)
            Recount(run_);
        if (run_.Tasks.empty() && left_.Existing == 0 && !Stopped())
            Said("nothing to convert");
    }
    return false;
}

void InputQueue::Probe(const InputFile& input)
{
    if (!input.Problem.empty()) {
        report_.Add(EndedInput(input.Path, InputStatus::Skipped, input.Problem));
        ++left_.Skipped;
        return;
    }
    if (Stopped()) {
        report_.Add(EndedInput(input.Path, InputStatus::NotStarted, "the run was stopped"));
        return;
    }
    const FileEntry entry =
        ProbeEntry(input.Path, context_, NamesFromTags(run_.Settings) ? EntryTags::With : EntryTags::Without);
    if (entry.Info.Invalid) {
        const std::string why = WhySkipped(entry, input.Path);
        Said("skipping " + input.Path + ": " + why);
        report_.Add(EndedInput(input.Path, InputStatus::Skipped, why));
        ++left_.Skipped;
        return;
    }
    if (std::optional<std::string> existing = Queue(run_, entry, input)) {
        InputResult result = EndedInput(input.Path, InputStatus::Skipped,
                                        run_.Settings.Existing == UpdateWhenOlder ? "its output is up to date"
                                                                                  : "its output exists");
        result.Output = std::move(existing);
        report_.Add(std::move(result));
        ++left_.Existing;
    } else {
        report_.Queue(input.Path);
    }
}

// Converts the queue: in worker processes, several files at once, or one after another
// in this process, redrawing the progress line meanwhile. Files at once start as soon as
// each worker has one, the later inputs probed meanwhile; but where outputs that exist
// leave files out, every output is looked at before anything is written.
void ConvertQueue(const std::shared_ptr<TerminalRun>& run, const std::shared_ptr<EngineContext>& context,
                  const CommandLine& line, InputQueue& queue)
{
    // By default one file per core, fewer when each file's encoder takes several.
    const int jobs = line.Jobs.value_or(FilesAtOnceFor(0, SIZE_MAX, run->Settings.EncoderThreads, AvailableCores()));
    const std::size_t early =
        jobs > 1 && run->Settings.Existing == NewNameWhenExists ? static_cast<std::size_t>(jobs) : SIZE_MAX;
    while (run->Tasks.size() < early && queue.QueueNext()) {
    }
    if (run->Tasks.empty() || Stopped()) {
        queue.QueueAll();
        return;
    }
    if (!line.Quiet)
        std::fprintf(run->Log(), "%s\n", DescribeRun(run->Settings).c_str());
    RunningBatch.store(run.get());
    bool inWorkers = false;
    if (jobs > 1 && run->Tasks.size() > 1) {
        run->Running.Set();
        if (Stopped())
            run->Cancel();
        WorkerBatch batch;
        batch.Jobs = jobs;
        batch.QueueMore = [&queue] { return queue.QueueNext(); };
        batch.Tick = [&run] { run->DrawProgress(); };
        inWorkers = ConvertInWorkers(*run, std::move(batch));
        if (inWorkers)
            run->PostBatchEnded(run->Outcome());
    }
    if (!inWorkers) {
        queue.QueueAll();
        if (StartBatch(run, context)) {
            if (Stopped())
                run->Cancel();
            while (!run->BatchThread.WaitFor(100))
                run->DrawProgress();
        }
    }
    run->ClearProgress();
    RunningBatch.store(nullptr);
}

// "3 converted, 1 skipped, ...; output folder: /x/", naming only what happened.
std::string Summary(const TerminalRun::Tally& tally, const Leftovers& left, const ConversionSettings& settings)
{
    std::string text = std::to_string(tally.Converted) + " converted";
    // What befell some of those converted, in one bracket.
    std::string notes;
    if (tally.InPart > 0)
        notes = std::to_string(tally.InPart) + " only in part";
    if (tally.Clipped > 0)
        notes += (notes.empty() ? "" : ", ") + std::to_string(tally.Clipped) + " clipped";
    if (!notes.empty())
        text += " (" + notes + ")";
    const std::pair<std::size_t, const char*> counts[] = {{left.Skipped, "skipped"},
                                                          {tally.Failed, "failed"},
                                                          {tally.Cancelled, "cancelled"},
                                                          {tally.NotStarted, "not started"},
                                                          {left.Existing, settings.Existing == UpdateWhenOlder
                                                                              ? "left out, their output is up to date"
                                                                              : "left out, their output exists"}};
    for (const auto& [count, what] : counts)
        if (count > 0)
            text += ", " + std::to_string(count) + " " + what;
    if (settings.Placement == PlaceNextToSource)
        return text + "; outputs next to their sources";
    return text + "; output folder: " + settings.DesDir;
}

// The summary, when something is worth it, and the exit status, which the report's
// summary gives too. A report that could not be written fails the run.
int ExitStatus(const TerminalRun& run, const Leftovers& left, const CommandLine& line, int status,
               RunReport& report, std::uint32_t startTick)
{
    const TerminalRun::Tally tally = run.Count();
    // A file cut short with a warning was not converted as asked.
    const bool whole = left.Skipped == 0 && tally.Converted == run.Tasks.size() && !run.Warned();
    if (!whole || !line.Quiet)
        Complain(Summary(tally, left, run.Settings));
    const int exit = Stopped() ? EndedBySignal + CaughtSignal.load() : whole ? status : SomethingFailed;
    report.Finish(Stopped() ? "the run was stopped" : "a failed file stopped the batch",
                  SecondsBetween(startTick, GetTickCount()), exit);
    const std::string problem = report.Problem();
    if (problem.empty() || Stopped())
        return exit;
    Complain(problem);
    return SomethingFailed;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == FileWorkerArgument)
        return RunFileWorker();
    KeepHeapBetweenFiles();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("orlenza-convert");

    std::vector<std::string> arguments(argv, argv + argc);
    const ParseResult parsed = ParseCommandLine(arguments);
    switch (parsed.Action) {
    case ParseResult::Help:
    case ParseResult::Version:
        std::fputs(parsed.Text.c_str(), stdout);
        return AllConverted;
    case ParseResult::UsageError:
        std::fputs(parsed.Text.c_str(), stderr);
        return UsageError;
    case ParseResult::Run:
        break;
    }
    const CommandLine& line = parsed.Line;
    SetMessageHandler([](const std::string& text, MessageKind) { Complain(text); });
    const std::uint32_t startTick = GetTickCount();

    // The list and the report are part of the command line: a list that cannot be read or
    // a report that cannot be made is known before anything is done.
    auto commandLineError = [](const std::string& text) {
        std::fputs(UsageErrorText(text).c_str(), stderr);
        return UsageError;
    };
    std::vector<std::string> listed;
    if (std::string error; line.FilesFrom && !ReadPathList(*line.FilesFrom, line.NullSeparated, listed, error))
        return commandLineError("cannot read the list " + *line.FilesFrom + ": " + error);
    std::unique_ptr<RunReport> report = RunReport::None();
    if (std::string error; line.Report && !(report = RunReport::Open(*line.Report, error)))
        return commandLineError("cannot create the report " + *line.Report + ": " + error);
    // Standard output is the report's when it is written there.
    std::FILE* const log = line.Report == "-" ? stderr : stdout;

    int status = AllConverted;
    const ConversionSettings settings = EffectiveSettings(line, log, status);
    auto seconds = [startTick] { return SecondsBetween(startTick, GetTickCount()); };
    if (!line.HasInputs() || status == UsageError) {
        report->Finish({}, seconds(), status);
        return status;
    }

    std::shared_ptr<EngineContext> context;
    try {
        context = std::make_shared<EngineContext>();
    } catch (const std::exception& error) {
        // Every input is told in the report all the same.
        const std::string why = std::string("the conversion engine cannot start: ") + error.what();
        Complain(why);
        for (const InputFile& input : CollectInputs(line.Inputs, listed, line.Recursive).Files)
            report->Add(input.Problem.empty() ? EndedInput(input.Path, InputStatus::NotStarted, why)
                                              : EndedInput(input.Path, InputStatus::Skipped, input.Problem));
        report->Finish(why, seconds(), SomethingFailed);
        return SomethingFailed;
    }
    auto run = std::make_shared<TerminalRun>(settings, line.Quiet, log, report.get());
    run->BatchStartDelay = 0;

    // From here on a signal ends the run cleanly.
    InstallStopHandlers();
    InputQueue queue(*run, line, listed, *context, *report);
    ConvertQueue(run, context, line, queue);
    return ExitStatus(*run, queue.Left(), line, status, *report, startTick);
}
