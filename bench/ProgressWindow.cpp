// A batch of 2,000 short files through the progress window offscreen, run as the main
// window runs Convert, side by side with orlenza-convert converting the same files with
// the same settings. Reports the longest stall of the GUI thread's event loop during the
// batch, the window's overhead per file over the command-line converter, and the peak
// resident memory with the batch's log (some 12,000 rows) in the window. Prints a table
// with a line per target and exits 1 when one is missed.
//
// The inputs are 0.2 s WAV files (22.05 kHz stereo, 16-bit; --seconds sets another
// length), generated once into the cache. WAV output (16-bit, automatic rate and channels) is the default: the quickest
// conversion, so the window's own work weighs most; --format mp3 converts to MP3 at
// 128 kbit/s instead.
//
// The window's time runs from probing the files (the command-line converter probes them
// too; the window's list did it when the files were added) through building the tasks
// and the batch to "Finished Converting". By default the window converts one file after
// another (FilesAtOnce=1), so the converter does too (-j 1). With --files-at-once N (0:
// one per core) the window converts N files at once in its workers, the converter runs
// with its default -j, and the window one file after another runs beside them: the
// window's wall must stay within 1.1x the converter's and reach 1.7x the files per
// second of one after another. The window's figures hold the pause it makes before its
// first file (500 ms), which the converter does not make: both targets are taken on the
// window's figures less that pause, and the ratios with it are shown beside them. The
// CPU per file counts the window's workers too. They take turns, the converter first in
// odd rounds.
//
//   build/bin/bench-progress-window [--files N] [--seconds S] [--format wav|mp3] [--rounds N]
//                                   [--files-at-once N] [--cache DIR]
#include "GuiBench.h"

#include "ConvProg.h"
#include "FileWorker.h"
#include "ConversionRun.h"
#include "ConversionTask.h"
#include "EngineContext.h"
#include "HeapTuning.h"
#include "LogList.h"
#include "MediaProbe.h"
#include "ScriptedTools.h"
#include "TestAudio.h"

#include <QPushButton>

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace guibench;
namespace fs = std::filesystem;

constexpr int ClipRate = 22050;

double CpuMilliseconds(const rusage& usage)
{
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double ProcessCpuMilliseconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return CpuMilliseconds(usage);
}

// The inputs, generated once: clip0001.wav ... in a folder named by their number and length.
std::vector<std::string> Inputs(const fs::path& cache, int files, double seconds)
{
    char length[32];
    std::snprintf(length, sizeof length, "x%gs", seconds);
    const fs::path folder = cache / ("progress-window-" + std::to_string(files) + length);
    const fs::path complete = folder / ".complete";
    if (!fs::exists(complete)) {
        std::printf("generating %d files into %s\n", files, folder.c_str());
        fs::remove_all(folder);
        fs::create_directories(folder);
        const auto frames = static_cast<std::int64_t>(seconds * ClipRate);
        for (int i = 1; i <= files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "clip%04d.wav", i);
            testaudio::WriteWav((folder / name).string(), ClipRate, 2, frames, testaudio::Signal::Sweep);
        }
        std::ofstream(complete) << files << "\n";
    }
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".wav")
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

void EmptyFolder(const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
}

int FilesIn(const fs::path& folder)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

struct CliResult {
    double Wall = 0;
    double Cpu = 0;
    double PeakMiB = 0;
};

// orlenza-convert on the input folder, its output thrown away; exits the benchmark when
// it fails.
CliResult RunCli(const std::string& program, const fs::path& inputs, const fs::path& out, bool mp3, bool oneByOne)
{
    std::vector<std::string> arguments = {program, "-q", "-o", out.string(), "-r", "auto", "-c", "auto"};
    if (oneByOne)
        arguments.insert(arguments.end(), {"-j", "1"});
    if (mp3)
        arguments.insert(arguments.end(), {"-f", "mp3", "-b", "128"});
    else
        arguments.insert(arguments.end(), {"-f", "wav", "--bits", "16"});
    arguments.push_back(inputs.string());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    CliResult result;
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "bench-progress-window: cannot start %s\n", program.c_str());
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.Wall = MillisecondsSince(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench-progress-window: orlenza-convert failed (status %d)\n", status);
        std::exit(2);
    }
    result.Cpu = CpuMilliseconds(usage);
    result.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return result;
}

struct WindowResult {
    double Wall = 0;
    double Cpu = 0;   // of this process
    double WorkersCpu = 0; // of the worker processes it started and reaped
    double Pause = 0; // before the first file, part of Wall
    double Probe = 0; // part of Wall
    double Tasks = 0; // building the tasks on the GUI thread, part of Wall
    Stalls Stall;
    int Rows = 0;
    double PeakMiB = 0;
};

WindowResult RunWindow(const std::vector<std::string>& inputs, const ConversionSettings& settings,
                       const std::shared_ptr<EngineContext>& context)
{
    WindowResult result;
    const Clock::time_point start = Clock::now();
    const double cpu = ProcessCpuMilliseconds();
    const double workersCpu = ProcessCpuMilliseconds(RUSAGE_CHILDREN);
    std::vector<FileEntry> entries;
    entries.reserve(inputs.size());
    for (const std::string& path : inputs)
        entries.push_back(ProbeEntry(path, *context));
    result.Probe = MillisecondsSince(start);

    const Clock::time_point convert = Clock::now();
    CConvProg window(settings, context);
    result.Pause = window.Run().BatchStartDelay;
    for (const FileEntry& entry : entries)
        BuildTask(window.Run(), entry.Folder, entry.Name, entry.Info);
    result.Tasks = MillisecondsSince(convert);

    LoopWatch watch;
    bool ended = false;
    watch.OnTurn = [&] {
        const CConvProg::State state = window.CurrentState();
        if (ended || (state != CConvProg::State::Finished && state != CConvProg::State::Stopped))
            return;
        ended = true;
        watch.Stop();
        result.Wall = MillisecondsSince(start);
        result.Cpu = ProcessCpuMilliseconds() - cpu;
        result.WorkersCpu = ProcessCpuMilliseconds(RUSAGE_CHILDREN) - workersCpu;
        result.Rows = window.findChild<CLogList*>(QString::number(CConvProg::LogList))->Model().rowCount();
        result.PeakMiB = StatusMiB("VmHWM");
        // "Finish", as a user would close it.
        static_cast<QPushButton*>(window.Control(CConvProg::CancelButton))->click();
    };
    watch.Start();
    window.exec();
    if (window.CurrentState() != CConvProg::State::Finished) {
        std::fprintf(stderr, "bench-progress-window: the batch did not finish\n");
        std::exit(2);
    }
    result.Stall = watch.Seen;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // The window's workers are copies of this program.
    if (argc == 2 && std::strcmp(argv[1], FileWorkerArgument) == 0)
        return RunFileWorker();
    int files = 2000;
    int filesAtOnce = 1;
    double seconds = 0.2;
    int rounds = 3;
    bool mp3 = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            files = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::clamp(std::atof(argv[i + 1]), 0.01, 600.0);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--format") == 0)
            mp3 = std::strcmp(argv[i + 1], "mp3") == 0;
        else if (std::strcmp(argv[i], "--files-at-once") == 0)
            filesAtOnce = std::max(0, std::atoi(argv[i + 1]));
    }
    const bool atOnce = filesAtOnce != 1;
    KeepHeapBetweenFiles(); // as the program does
    const fs::path cache = CacheFolder(argc, argv);
    PrivateHome(cache, "progress-window");
    QApplication app(argc, argv);
    NameApplication();
    ScriptedTools tools; // no message box may block the run

    const std::vector<std::string> inputs = Inputs(cache, files, seconds);
    const fs::path inputFolder = fs::path(inputs.front()).parent_path();
    const fs::path outCli = cache / "scratch-progress-window" / "cli";
    const fs::path outWindow = cache / "scratch-progress-window" / "window";
    const std::string cli = (QCoreApplication::applicationDirPath() + "/orlenza-convert").toStdString();

    ConversionSettings settings; // as the command line sets them
    settings.OutputFormat = mp3 ? 2 : 1;
    settings.DesDir = outWindow.string() + "/";
    settings.WavSubFormat = 1;
    settings.WavFreq = settings.Mp3Freq = 0;
    settings.WavChannel = settings.LameChannel = 0;
    settings.LameBits = 11;
    settings.FilesAtOnce = 1;
    ConversionSettings atOnceSettings = settings;
    atOnceSettings.FilesAtOnce = filesAtOnce;
    const auto context = std::make_shared<EngineContext>();

    std::printf("CConvProg on %d files of %g s (WAV 22.05 kHz stereo) -> %s, offscreen; load average %s at the start\n",
                files, seconds, mp3 ? "MP3 128 kbit/s" : "WAV 16-bit", LoadAverage().c_str());
    if (atOnce)
        std::printf("the window converts %d files at once (0: one per core), orlenza-convert with its default -j\n",
                    filesAtOnce);
    std::printf("\n| round | orlenza-convert | window | overhead per file | %s |%s\n"
                "|---|---|---|---|---|%s\n", StallsHeading, atOnce ? " window, one after another |" : "",
                atOnce ? "---|" : "");
    std::vector<CliResult> clis;
    std::vector<WindowResult> windows, inTurn;
    const auto runCli = [&] {
        EmptyFolder(outCli);
        clis.push_back(RunCli(cli, inputFolder, outCli, mp3, !atOnce));
        if (FilesIn(outCli) != files) {
            std::fprintf(stderr, "bench-progress-window: orlenza-convert wrote %d files of %d\n", FilesIn(outCli), files);
            std::exit(2);
        }
    };
    const auto runWindowWith = [&](const ConversionSettings& with, std::vector<WindowResult>& results) {
        EmptyFolder(outWindow);
        results.push_back(RunWindow(inputs, with, context));
        if (FilesIn(outWindow) != files) {
            std::fprintf(stderr, "bench-progress-window: the window wrote %d files of %d\n", FilesIn(outWindow), files);
            std::exit(2);
        }
    };
    const auto runWindow = [&] {
        runWindowWith(atOnceSettings, windows);
        if (atOnce)
            runWindowWith(settings, inTurn);
    };
    for (int round = 1; round <= rounds; ++round) {
        if (round % 2) {
            runCli();
            runWindow();
        } else {
            runWindow();
            runCli();
        }
        const CliResult& c = clis.back();
        const WindowResult& w = windows.back();
        std::printf("| %d | %.0f ms | %.0f ms | %.2f ms | %s |", round, c.Wall, w.Wall, (w.Wall - c.Wall) / files,
                    w.Stall.Text().c_str());
        if (atOnce)
            std::printf(" %.0f ms |", inTurn.back().Wall);
        std::printf("\n");
        std::fflush(stdout);
    }

    std::vector<double> cliWall, windowWall, overhead, cpuOverhead, probe, tasks;
    Stalls stalls;
    int rows = windows.front().Rows;
    double peak = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const CliResult& c = clis[i];
        const WindowResult& w = windows[i];
        cliWall.push_back(c.Wall);
        windowWall.push_back(w.Wall);
        overhead.push_back((w.Wall - c.Wall) / files);
        cpuOverhead.push_back((w.Cpu - c.Cpu) / files);
        probe.push_back(w.Probe);
        tasks.push_back(w.Tasks);
        stalls = stalls.Worse(w.Stall);
        rows = std::min(rows, w.Rows);
        peak = std::max(peak, w.PeakMiB);
    }

    std::printf("\nMedians of %d rounds; the stall and memory lines are the worst round.\n", rounds);
    Table table;
    table.Add("orlenza-convert wall (process start, probing, batch)", Median(cliWall), "ms");
    table.Add("window wall (probing, tasks, batch to Finished)", Median(windowWall), "ms");
    table.Add("  of which probing", Median(probe), "ms");
    table.Add("  of which building the tasks (GUI thread, before the loop runs)", Median(tasks), "ms");
    if (atOnce) {
        std::vector<double> ratio, speedUp, inTurnWall, ratioLess, speedUpLess, cpu, ownCpu, inTurnCpu;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const WindowResult& w = windows[i];
            const WindowResult& t = inTurn[i];
            ratio.push_back(w.Wall / clis[i].Wall);
            speedUp.push_back(t.Wall / w.Wall);
            ratioLess.push_back((w.Wall - w.Pause) / clis[i].Wall);
            speedUpLess.push_back((t.Wall - t.Pause) / (w.Wall - w.Pause));
            inTurnWall.push_back(t.Wall);
            cpu.push_back((w.Cpu + w.WorkersCpu) / files);
            ownCpu.push_back(w.Cpu / files);
            inTurnCpu.push_back((t.Cpu + t.WorkersCpu) / files);
        }
        table.Add("window one after another wall", Median(inTurnWall), "ms");
        table.Add("the window's pause before its first file, part of both its walls", windows.front().Pause, "ms", 0, 0);
        table.Add("window wall / orlenza-convert wall (default -j), the pause included", Median(ratio), "x", 0, 2);
        table.Add("files per second, at once / one after another, the pause included", Median(speedUp), "x", 0, 2);
        table.Add("window wall less the pause / orlenza-convert wall (default -j)", Median(ratioLess), "x", 1.1, 2);
        table.AddAtLeast("files per second, at once / one after another, less the pause", Median(speedUpLess), "x", 1.7,
                         2);
        table.Add("CPU per file, window at once with its workers", Median(cpu), "ms", 0, 2);
        table.Add("  of which the window's own process (GUI thread, coordinator, probing)", Median(ownCpu), "ms", 0,
                  2);
        table.Add("CPU per file, window one after another", Median(inTurnCpu), "ms", 0, 2);
    }
    table.Add("overhead per file, wall: (window - orlenza-convert) / files", Median(overhead), "ms", atOnce ? 0 : 10, 2);
    table.Add("overhead per file, CPU of all threads", Median(cpuOverhead), "ms", 0, 2);
    table.AddStalls(stalls);
    table.Add("log rows in the window at Finished", rows, "rows", 0, 0);
    table.Add("peak RSS with those rows", peak, "MiB", 120);
    table.Add("peak RSS of orlenza-convert", clis.front().PeakMiB, "MiB");
    bool met = table.Print();
    if (rows < 12000 && files >= 2000) {
        std::printf("fewer than 12,000 log rows: the memory target was not measured\n");
        met = false;
    }
    return met ? 0 : 1;
}
