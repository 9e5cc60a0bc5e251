// orlenza-convert -j N: files converted at once in worker processes give what one file at
// a time gives, print it in the same order, and stop as a batch of one file at a time
// stops.

#include "BatchHarness.h"
#include "CliHarness.h"
#include "WorkerSchema.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

class ParallelFiles : public CliHarness {};

// The log without its timings, which differ from run to run.
std::string WithoutTimes(const std::string& log)
{
    return std::regex_replace(log, std::regex(R"((Total time|Time) elapsed [0-9.]+ secs, (overall )?speed [0-9.]+x\.)"),
                              "$1 elapsed");
}

// The paths of the "Source:" lines, in the order printed.
std::vector<std::string> Sources(const std::string& log)
{
    std::vector<std::string> sources;
    const std::regex line(R"(Source:  (.*)\.\n)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        sources.push_back((*it)[1]);
    return sources;
}

// Three sources of one name, a name already taken in the output folder, an MP3 source and
// one long enough to be encoded in segments: files at once and segments make the same
// names, the same bytes and the same log as one file at a time with a single encoder.
TEST_F(ParallelFiles, GiveWhatOneFileAtATimeGives)
{
    std::vector<std::string> inputs = {Wav("in/a/song.wav", 44100, 2, 0.5), Wav("in/b/song.wav", 22050, 1, 0.7),
                                       dir / "in/c.mp3", Wav("in/long.wav", 44100, 2, 25.0),
                                       Wav("in/d/song.wav", 8000, 2, 0.4), Wav("in/e.wav", 32000, 1, 0.3)};
    EncodeMp3WithTool(Wav("in/c-source.wav", 48000, 2, 1.0), inputs[2], "-b 160");
    for (const char* out : {"one", "many"}) {
        fs::create_directories(dir / out);
        WriteBytes(dir / (std::string(out) + "/song.mp3"), "someone else's");
    }

    std::vector<std::string> one = {"-j", "1", "--encoder-threads", "1", "-o", dir / "one"};
    std::vector<std::string> many = {"-j", "3", "--encoder-threads", "3", "-o", dir / "many"};
    one.insert(one.end(), inputs.begin(), inputs.end());
    many.insert(many.end(), inputs.begin(), inputs.end());
    const ProcessResult a = Run(one);
    const ProcessResult b = Run(many);

    ASSERT_EQ(a.ExitCode, 0) << a.Err;
    ASSERT_EQ(b.ExitCode, 0) << b.Err;
    const auto files = FileHashes(dir / "one");
    EXPECT_EQ(FileHashes(dir / "many"), files);
    for (const char* name : {"song.mp3", "song (2).mp3", "song (3).mp3", "song (4).mp3", "c.mp3", "long.mp3", "e.mp3"})
        EXPECT_EQ(files.count(name), 1u) << name;
    EXPECT_EQ(ReadBytes(dir / "many/song.mp3"), "someone else's");

    std::string expected = WithoutTimes(a.Out);
    for (std::size_t at; (at = expected.find(dir / "one/")) != std::string::npos;)
        expected.replace(at, (dir / "one/").size(), dir / "many/");
    EXPECT_EQ(WithoutTimes(b.Out), expected);
    EXPECT_EQ(b.Err, "orlenza-convert: 6 converted; output folder: " + (dir / "many/") + "\n");
    EXPECT_EQ(Sources(b.Out), inputs);
}

// Files at once start while later inputs are still being probed: inputs that name nothing
// usable among and after them are still said in the inputs' order and reported in place,
// and with --skip-existing only the outputs there before the run leave files out.
class ParallelFilesProbed : public ParallelFiles, public ::testing::WithParamInterface<bool> {};

TEST_P(ParallelFilesProbed, SayAndReportWhatOneFileAtATimeDoes)
{
    const bool skipExisting = GetParam();
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i)
        inputs.push_back(Wav("in/" + std::to_string(i) + "/song.wav", 8000 + 4000 * i, 1 + i % 2, 0.3));
    WriteBytes(dir / "in/junk.wav", "not audio at all");
    inputs.insert(inputs.begin() + 3, dir / "in/junk.wav");
    inputs.insert(inputs.begin() + 5, dir / "in/missing.wav");
    inputs.push_back(dir / "in/junk.wav");
    for (int i = 0; i < 12; ++i)
        inputs.push_back(Wav("in/many/" + std::to_string(i) + ".wav", 8000, 1, 0.05));
    inputs.push_back(Wav("in/last/song.wav", 11025, 2, 0.2));

    ProcessResult results[2];
    for (const int jobs : {1, 2}) {
        const std::string out = dir / ("out" + std::to_string(jobs));
        std::vector<std::string> arguments = {"-j", std::to_string(jobs), "-o", out, "--report", out + ".jsonl"};
        if (skipExisting)
            arguments.push_back("--skip-existing");
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        results[jobs - 1] = Run(arguments);
    }
    const ProcessResult& a = results[0];
    const ProcessResult& b = results[1];
    ASSERT_EQ(Misbehaviour(b), "") << b.Err;
    EXPECT_EQ(a.ExitCode, 1) << a.Err;
    EXPECT_EQ(b.ExitCode, 1) << b.Err;
    EXPECT_EQ(FileHashes(dir / "out2"), FileHashes(dir / "out1"));
    EXPECT_EQ(FileHashes(dir / "out2").size(), 19u);

    auto inOne = [&](std::string text) {
        for (std::size_t at; (at = text.find(dir / "out2")) != std::string::npos;)
            text.replace(at, (dir / "out2").size(), dir / "out1");
        return text;
    };
    EXPECT_EQ(inOne(WithoutTimes(b.Out)), WithoutTimes(a.Out));
    EXPECT_EQ(inOne(b.Err), a.Err);
    EXPECT_EQ(Count(b.Err, "skipping " + dir / "in/junk.wav"), 1u) << b.Err;
    std::vector<std::string> converted = inputs;
    std::erase_if(converted, [&](const std::string& input) { return input.starts_with(dir / "in/junk") || input.starts_with(dir / "in/missing"); });
    EXPECT_EQ(Sources(b.Out), converted);
    // Line for line the same report, timings aside.
    const std::regex seconds(R"("[a-z_]*seconds":[-0-9.e+]*)");
    EXPECT_EQ(inOne(std::regex_replace(ReadBytes(dir / "out2.jsonl"), seconds, "")),
              std::regex_replace(ReadBytes(dir / "out1.jsonl"), seconds, ""));
}

INSTANTIATE_TEST_SUITE_P(Outputs, ParallelFilesProbed, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "SkipExisting" : "Written"); });

// A file that fails lets the files being converted finish and starts no other: the run
// ends as a batch of one file at a time ends after a failure.
TEST_F(ParallelFiles, AFailureStartsNoOtherFile)
{
    const std::vector<std::string> inputs = {Wav("in/long0.wav", 44100, 2, 60.0), Wav("in/long1.wav", 44100, 2, 60.0),
                                             Wav("in/gone2.wav", 8000, 1, 0.2), Wav("in/after3.wav", 8000, 1, 0.2),
                                             Wav("in/after4.wav", 8000, 1, 0.2)};
    std::vector<std::string> arguments = {"-j", "2", "--encoder-threads", "1", "-o", dir / "out"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    Process process(Program(), arguments, Environment());
    // Both long files are being converted: the third is gone before its turn comes.
    const bool started = WaitUntil([&] { return !OutputInProgress(dir / "out/long0.mp3").empty()
                                                && !OutputInProgress(dir / "out/long1.mp3").empty(); },
                                   std::chrono::seconds(30));
    if (started)
        fs::remove(inputs[2]);
    const ProcessResult r = process.Wait(60000);
    ASSERT_TRUE(started) << r.Out << r.Err;

    ASSERT_EQ(Misbehaviour(r), "") << r.Out << r.Err;
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_EQ(Count(r.Out, "Converting status: OK."), 2u) << r.Out;
    const auto failure = r.Err.find("File Error: " + inputs[2] + " was not found.");
    EXPECT_NE(failure, std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Converting status: ERROR.", failure == std::string::npos ? 0 : failure), std::string::npos);
    EXPECT_EQ(Sources(r.Out), std::vector<std::string>(inputs.begin(), inputs.begin() + 3));
    EXPECT_EQ(r.Out.find("Total time"), std::string::npos);
    EXPECT_EQ(r.Out.find("Finished converting"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "out/long0.mp3"));
    EXPECT_TRUE(fs::exists(dir / "out/long1.mp3"));
    EXPECT_FALSE(fs::exists(dir / "out/after3.mp3"));
    EXPECT_FALSE(fs::exists(dir / "out/after4.mp3"));
}

// Ctrl-C, a closed terminal and a polite kill reach every worker through orlenza-convert:
// each file being converted is finished, shorter and valid, no other starts, and the exit
// status is 128 + the signal.
class ParallelFilesStopped : public ParallelFiles, public ::testing::WithParamInterface<int> {};

TEST_P(ParallelFilesStopped, FinishEveryFileBeingConverted)
{
    const int signal = GetParam();
    Process process(Program(),
                    {"-j", "2", "--encoder-threads", "1", "-o", dir / "out", Wav("long1.wav", 44100, 2, 120.0),
                     Wav("long2.wav", 44100, 2, 120.0), Wav("short3.wav", 44100, 2, 1.0)},
                    Environment());
    const auto growing = [&](const char* name) {
        std::error_code ignored;
        return fs::file_size(OutputInProgress(dir / (std::string("out/") + name)), ignored) > 20000 && !ignored;
    };
    WaitUntil([&] { return growing("long1.mp3") && growing("long2.mp3"); }, std::chrono::seconds(20));
    process.SendSignal(signal);
    const ProcessResult r = process.Wait(30000);

    EXPECT_EQ(r.Signal, 0) << "killed by the signal";
    EXPECT_EQ(r.ExitCode, 128 + signal) << r.Out << r.Err;
    EXPECT_EQ(Count(r.Err, "Converting status: ERROR."), 2u) << r.Err;
    EXPECT_FALSE(fs::exists(dir / "out/short3.mp3"));
    for (const char* name : {"out/long1.mp3", "out/long2.mp3"}) {
        const SoundFile decoded = DecodeMp3WithTool(dir / name);
        EXPECT_GT(decoded.Frames, 0) << name;
        EXPECT_LT(decoded.Frames, 120 * 44100) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(StopSignals, ParallelFilesStopped, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace

namespace {

// The worker of the orlenza-convert running as parent that has output open, once one has.
pid_t WorkerWriting(pid_t parent, const std::string& output)
{
    pid_t found = -1;
    WaitUntil(
        [&] {
            for (const pid_t child : ChildrenOf(parent))
                if (const std::string written = OutputInProgress(output); !written.empty() && HasOpen(child, written))
                    found = child;
            return found > 0;
        },
        std::chrono::seconds(20));
    return found;
}

class ParallelWorkers : public ParallelFiles {
protected:
    // Two files of two minutes being converted to MP3 at once, both outputs growing.
    std::unique_ptr<Process> StartTwoLong(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> arguments = {"-j", "2", "--encoder-threads", "1", "-o", dir / "out"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {Wav("long1.wav", 44100, 2, 120.0), Wav("long2.wav", 44100, 2, 120.0)});
        auto process = std::make_unique<Process>(Program(), arguments, Environment());
        const auto growing = [&](const char* name) {
            std::error_code ignored;
            return fs::file_size(OutputInProgress(dir / (std::string("out/") + name)), ignored) > 20000 && !ignored;
        };
        EXPECT_TRUE(WaitUntil([&] { return growing("long1.mp3") && growing("long2.mp3"); }, std::chrono::seconds(20)));
        return process;
    }
};

// A worker killed in the middle of its file leaves nothing that could pass for a whole
// output: the file fails, its output goes with a line that says so, and a later run with
// --skip-existing converts it instead of trusting what was left.
TEST_F(ParallelWorkers, AKilledWorkersOutputIsRemovedAndConvertedByTheNextRun)
{
    auto process = StartTwoLong();
    const std::string output = dir / "out/long1.mp3";
    const pid_t worker = WorkerWriting(process->Pid(), output);
    ASSERT_GT(worker, 0);
    ::kill(worker, SIGKILL);
    const ProcessResult r = process->Wait(120000);

    ASSERT_EQ(Misbehaviour(r), "") << r.Out << r.Err;
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    const auto removed = r.Err.find("The unfinished output file " + output + " was removed.\n");
    const auto status = r.Err.find("Converting status: ERROR.\n");
    const auto reason = r.Err.find("orlenza-convert: the worker converting " + (dir / "long1.wav")
                                   + " was ended by signal SIGKILL\n");
    EXPECT_NE(removed, std::string::npos) << r.Err;
    EXPECT_LT(removed, status) << r.Err;
    EXPECT_LT(status, reason) << r.Err;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(Count(r.Out, "Converting status: OK."), 1u) << r.Out;
    EXPECT_TRUE(r.Err.ends_with("orlenza-convert: 1 converted, 1 failed; output folder: " + (dir / "out/") + "\n"))
        << r.Err;

    const ProcessResult again = Run({"--skip-existing", "-o", dir / "out", dir / "long1.wav", dir / "long2.wav"});
    EXPECT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_EQ(again.Err, "orlenza-convert: 1 converted, 1 left out, their output exists; output folder: "
                             + (dir / "out/") + "\n");
    EXPECT_GT(DecodeMp3WithTool(output).Frames, 119 * 44100);
}

// A worker stopped with SIGSTOP cannot answer Ctrl-C: once the others have had their
// time it is killed, its output removed, and the run ends as cancelled.
TEST_F(ParallelWorkers, AStoppedWorkerDoesNotHoldUpACancel)
{
    auto process = StartTwoLong();
    const std::string output = dir / "out/long1.mp3";
    const pid_t worker = WorkerWriting(process->Pid(), output);
    ASSERT_GT(worker, 0);
    ::kill(worker, SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    process->SendSignal(SIGINT);
    const ProcessResult r = process->Wait(60000);
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(Misbehaviour(r), "") << r.Out << r.Err;
    EXPECT_LT(took, std::chrono::seconds(15)) << "the cancel waited for the stopped worker";
    EXPECT_EQ(r.ExitCode, 130) << r.Err;
    EXPECT_NE(r.Err.find("the worker converting " + (dir / "long1.wav")
                         + " did not stop within 5000 ms of the cancel and was killed"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("The unfinished output file " + output + " was removed."), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(output));
    const SoundFile other = DecodeMp3WithTool(dir / "out/long2.mp3");
    EXPECT_GT(other.Frames, 0) << "the worker that answered keeps its shorter file";
    EXPECT_LT(other.Frames, 120 * 44100);
    EXPECT_TRUE(r.Err.ends_with("orlenza-convert: 0 converted, 2 cancelled; output folder: " + (dir / "out/") + "\n"))
        << r.Err;
    EXPECT_FALSE(Exists(worker)) << "the stopped worker is gone";
}

// Files that fail while others are being converted are each counted as failed, never
// as not started; with --keep-going every file is tried.
struct FailingCase {
    const char* Name;
    std::vector<std::string> Options;
    const char* Summary;
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.Name; }

class ParallelFailures : public ParallelFiles, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(ParallelFailures, CountEachFileOnce)
{
    const FailingCase& c = GetParam();
    // Each file is far larger as WAV than the 64 KiB the file-size limit lets through.
    std::vector<std::string> arguments = {std::to_string(64 * 1024), Program(), "-f", "wav", "-o", dir / "out"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        arguments.push_back(Wav(name, 44100, 2, 5.0));
    const ProcessResult r = RunProcess(ORLENZA_LIMIT_FILE_SIZE, arguments, Environment(), 60000);

    ASSERT_EQ(Misbehaviour(r), "") << r.Out << r.Err;
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_TRUE(r.Err.ends_with(std::string("orlenza-convert: ") + c.Summary + "; output folder: " + (dir / "out/") + "\n"))
        << r.Err;
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "every failed file's output is removed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParallelFailures,
    ::testing::Values(FailingCase{"OneAtATime", {"-j", "1"}, "0 converted, 1 failed, 2 not started"},
                      FailingCase{"TwoAtOnce", {"-j", "2"}, "0 converted, 2 failed, 1 not started"},
                      FailingCase{"OneAtATimeKeepingOn", {"-j", "1", "--keep-going"}, "0 converted, 3 failed"},
                      FailingCase{"TwoAtOnceKeepingOn", {"-j", "2", "--keep-going"}, "0 converted, 3 failed"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

namespace {

// A file worker driven as its parent drives it, every order of the file written before
// the worker reads a byte: what came with the file is heeded as what comes later is.
struct OrdersCase {
    const char* Name;
    std::vector<WorkerMessage> After; // sent right behind the file
    BatchEnd End;
};

class FileWorkerOrders : public ParallelFiles, public ::testing::WithParamInterface<OrdersCase> {};

TEST_P(FileWorkerOrders, ThatCameWithTheFileAreHeeded)
{
    ConversionSettings settings;
    settings.OutputFormat = 1;
    settings.DesDir = dir / "out/";
    RecordingRun run(settings);
    const std::string source = Wav("orders.wav", 44100, 2, 60.0);
    BuildTask(run, dir / "", "orders.wav", WavEntry(44100, 2, 44100 * 60));

    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::vector<WorkerMessage> orders = {SettingsMessage(settings), PauseMessage(true), FileMessage(0, run.Tasks[0])};
    orders.insert(orders.end(), GetParam().After.begin(), GetParam().After.end());
    for (const WorkerMessage& order : orders)
        ASSERT_TRUE(SendWorkerMessage(ends[0], order));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    std::string program = Program();
    std::string argument = "--file-worker";
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);

    std::optional<WorkerReport> done;
    WorkerMessageReader reader(ends[0]);
    WaitUntil(
        [&] {
            pollfd fd{ends[0], POLLIN, 0};
            if (::poll(&fd, 1, 10) == 1 && !reader.Fill())
                return true;
            while (auto message = reader.Next())
                if (auto report = ReportOf(*message); report && report->Kind == WorkerMessageKind::Done)
                    done = report;
            return done.has_value();
        },
        std::chrono::seconds(30));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(done) << "the worker never ended its file";
    EXPECT_EQ(done->End, GetParam().End);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, FileWorkerOrders,
    ::testing::Values(OrdersCase{"ResumeThenNothing", {PauseMessage(false)}, BatchEnd::Finished},
                      OrdersCase{"Cancel", {CancelMessage()}, BatchEnd::Cancelled},
                      OrdersCase{"ResumeThenCancel", {PauseMessage(false), CancelMessage()}, BatchEnd::Cancelled}),
    [](const ::testing::TestParamInfo<OrdersCase>& info) { return std::string(info.param.Name); });

} // namespace
