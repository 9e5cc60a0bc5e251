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
#include "SettingsStore.h"
#include "TerminalRun.h"
#include "TerminalText.h"
#include "ThisProcess.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <csignal>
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
// --save (a failure makes the exit status SomethingFailed) and shown with --show-settings.
ConversionSettings EffectiveSettings(const CommandLine& line, int& status)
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
    line.ApplyTo(settings);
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
        std::fputs(DescribeSettings(settings, store.FilePath()).c_str(), stdout);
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
        return "not a WAV or MP3 file";
    const int problem = RegularFileProblem(path);
    return problem != 0 ? RegularFileProblemText(problem) : "holds no audio";
}

// Inputs that never became a task.
struct Leftovers {
    std::size_t Skipped = 0;  // named nothing usable
    std::size_t Existing = 0; // their output exists, and --skip-existing was given
};

// Queues one file, below its source folder with --keep-tree; false when --skip-existing
// leaves it out.
bool Queue(TerminalRun& run, const FileEntry& entry, const InputFile& input, const CommandLine& line)
{
    BuildTask(run, entry.Folder, entry.Name, entry.Info);
    std::string& destination = run.Tasks.back().DestPath;
    if (line.KeepTree)
        destination.insert(destination.rfind('/') + 1, input.Below);
    struct stat st {};
    if (!line.SkipExisting || ::lstat(destination.c_str(), &st) != 0)
        return true;
    run.Tasks.pop_back();
    return false;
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

// Probes the inputs the command line names and queues those that can be converted; the
// others are said on stderr. Probing many files takes a while: a signal stops it.
Leftovers QueueInputs(TerminalRun& run, const CommandLine& line, EngineContext& context)
{
    const InputList inputs = CollectInputs(line.Inputs, line.Recursive);
    Leftovers left;
    for (const auto& problem : inputs.Problems)
        Complain(problem);
    for (const auto& repeated : inputs.Repeated)
        Complain(repeated);
    left.Skipped = inputs.Problems.size();
    for (const InputFile& input : inputs.Files) {
        if (Stopped())
            break;
        const FileEntry entry = ProbeEntry(input.Path, context);
        if (entry.Info.Invalid) {
            Complain("skipping " + input.Path + ": " + WhySkipped(entry, input.Path));
            ++left.Skipped;
            continue;
        }
        if (!Queue(run, entry, input, line))
            ++left.Existing;
    }
    if (left.Existing > 0)
        Recount(run);
    if (run.Tasks.empty() && left.Existing == 0 && !Stopped())
        Complain("nothing to convert");
    return left;
}

// Converts the queue: in worker processes, several files at once, or one after another
// in this process, redrawing the progress line meanwhile.
void ConvertQueue(const std::shared_ptr<TerminalRun>& run, const std::shared_ptr<EngineContext>& context,
                  const CommandLine& line)
{
    if (run->Tasks.empty() || Stopped())
        return;
    if (!line.Quiet)
        std::printf("%s\n", DescribeRun(run->Settings, line).c_str());
    RunningBatch.store(run.get());
    const int jobs = line.Jobs.value_or(AvailableCores());
    bool inWorkers = false;
    if (jobs > 1 && run->Tasks.size() > 1) {
        run->Running.Set();
        if (Stopped())
            run->Cancel();
        inWorkers = ConvertInWorkers(*run, jobs);
    }
    if (!inWorkers && StartBatch(run, context)) {
        if (Stopped())
            run->Cancel();
        while (!run->BatchThread.WaitFor(100))
            run->DrawProgress();
    }
    run->ClearProgress();
    RunningBatch.store(nullptr);
}

// "3 converted, 1 skipped, ...; output folder: /x/", naming only what happened.
std::string Summary(const TerminalRun::Tally& tally, const Leftovers& left, const std::string& folder)
{
    std::string text = std::to_string(tally.Converted) + " converted";
    if (tally.InPart > 0)
        text += " (" + std::to_string(tally.InPart) + " only in part)";
    const std::pair<std::size_t, const char*> counts[] = {{left.Skipped, "skipped"},
                                                          {tally.Failed, "failed"},
                                                          {tally.Cancelled, "cancelled"},
                                                          {tally.NotStarted, "not started"},
                                                          {left.Existing, "left out, their output exists"}};
    for (const auto& [count, what] : counts)
        if (count > 0)
            text += ", " + std::to_string(count) + " " + what;
    return text + "; output folder: " + folder;
}

// The summary, when something is worth it, and the exit status.
int ExitStatus(const TerminalRun& run, const Leftovers& left, const CommandLine& line, int status)
{
    const TerminalRun::Tally tally = run.Count();
    // A file cut short with a warning was not converted as asked.
    const bool whole = left.Skipped == 0 && tally.Converted == run.Tasks.size() && !run.Warned();
    if (!whole || !line.Quiet)
        Complain(Summary(tally, left, run.Settings.DesDir));
    if (Stopped())
        return EndedBySignal + CaughtSignal.load();
    return whole ? status : SomethingFailed;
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

    int status = AllConverted;
    const ConversionSettings settings = EffectiveSettings(line, status);
    if (line.Inputs.empty())
        return status;

    std::shared_ptr<EngineContext> context;
    try {
        context = std::make_shared<EngineContext>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orlenza-convert: the conversion engine cannot start: %s\n", error.what());
        return SomethingFailed;
    }
    auto run = std::make_shared<TerminalRun>(settings, line.Quiet, ::isatty(STDOUT_FILENO) == 1);
    run->BatchStartDelay = 0;

    // From here on a signal ends the run cleanly.
    InstallStopHandlers();
    const Leftovers left = QueueInputs(*run, line, *context);
    ConvertQueue(run, context, line);
    return ExitStatus(*run, left, line, status);
}
