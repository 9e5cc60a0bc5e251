// orlenza-convert: converts WAV and MP3 files from the command line with the same engine
// and the same Config.ini as the Orlenza window.

#include "BatchRun.h"
#include "CommandLine.h"
#include "EngineContext.h"
#include "FolderTree.h"
#include "HeapTuning.h"
#include "InputFiles.h"
#include "MediaProbe.h"
#include "MessageHandler.h"
#include "PathChecks.h"
#include "SettingsStore.h"
#include "TerminalRun.h"
#include "TerminalText.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// A run ended by a signal exits with 128 + the signal, as the shell reports one.
enum ExitCode { AllConverted = 0, SomethingFailed = 1, UsageError = 2, EndedBySignal = 128 };

std::atomic<SharedFlag*> RunningFlag{nullptr};
std::atomic<int> CaughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<SharedFlag*>::is_always_lock_free);

// Ctrl-C, a closed terminal (SIGHUP) and a polite kill (SIGTERM) stop the batch the way
// Cancel does: the current file is finished, shorter, and nothing else starts. A second
// signal of the same kind ends the program at once.
extern "C" void OnStopSignal(int signal)
{
    int none = 0;
    CaughtSignal.compare_exchange_strong(none, signal);
    if (SharedFlag* running = RunningFlag.load())
        running->Clear();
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
    if (problem == NotARegularFile)
        return "not a regular file";
    if (problem != 0)
        return SystemErrorText(problem);
    return "holds no audio";
}

} // namespace

int main(int argc, char** argv)
{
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

    SetMessageHandler([](const std::string& text, MessageKind) {
        Complain(text);
    });
    // Config.ini is only read: the file and its folder are made by --save alone.
    SettingsStore store;
    store.LoadSettings();
    ConversionSettings settings = store.Settings();
    line.ApplyTo(settings);

    int status = AllConverted;
    if (line.Save) {
        store.Settings() = settings;
        errno = 0;
        if (!(IsFolder(store.Folder()) || CreateFolderTree(store.Folder())) || !store.SaveSettings()) {
            Complain("the settings could not be saved to " + store.FilePath()
                     + (errno != 0 ? ": " + std::string(std::strerror(errno)) : std::string()));
            status = SomethingFailed;
        }
    }
    if (line.ShowSettings)
        std::fputs(DescribeSettings(settings, store.FilePath()).c_str(), stdout);
    if (line.Inputs.empty())
        return status;

    std::shared_ptr<EngineContext> context;
    try {
        context = std::make_shared<EngineContext>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orlenza-convert: the conversion engine cannot start: %s\n", error.what());
        return SomethingFailed;
    }
    const bool onTerminal = ::isatty(STDOUT_FILENO) == 1;
    auto run = std::make_shared<TerminalRun>(settings, line.Quiet, onTerminal);
    run->BatchStartDelay = 0;

    // From here on a signal ends the run cleanly; probing many files takes a while too.
    InstallStopHandlers();
    const InputList inputs = CollectInputs(line.Inputs, line.Recursive);
    for (const auto& problem : inputs.Problems) {
        Complain(problem);
        status = SomethingFailed;
    }
    for (const auto& path : inputs.Files) {
        if (CaughtSignal.load() != 0)
            return EndedBySignal + CaughtSignal.load();
        const FileEntry entry = ProbeEntry(path, *context);
        if (entry.Info.Invalid) {
            Complain("skipping " + path + ": " + WhySkipped(entry, path));
            status = SomethingFailed;
            continue;
        }
        BuildTask(*run, entry.Folder, entry.Name, entry.Info);
    }
    if (run->Tasks.empty()) {
        Complain("nothing to convert");
        return SomethingFailed;
    }

    RunningFlag.store(&run->Running);
    if (!StartBatch(run, context))
        return SomethingFailed;
    if (CaughtSignal.load() != 0)
        run->Running.Clear();
    while (!run->BatchThread.WaitFor(100))
        run->DrawProgress();
    run->ClearProgress();
    RunningFlag.store(nullptr);

    if (CaughtSignal.load() != 0)
        return EndedBySignal + CaughtSignal.load();
    // A file cut short with a warning was not converted as asked.
    if (!run->Succeeded() || run->Warned())
        return SomethingFailed;
    return status;
}
