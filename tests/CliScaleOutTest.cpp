// orlenza-convert past one machine: inputs from a list, a report a program reads, and
// shards of a list that add up to one run.
#include "CliHarness.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

const char* const Statuses[] = {"converted", "partial", "skipped", "failed", "cancelled", "not-started"};

// A path as the report gives it: its exact bytes in base64 where it is no UTF-8.
std::string PathOf(const QJsonObject& line, const QString& key)
{
    if (line.contains(key + "_base64"))
        return QByteArray::fromBase64(line[key + "_base64"].toString().toLatin1()).toStdString();
    return line[key].toString().toStdString();
}

struct Report {
    std::vector<QJsonObject> Inputs;
    QJsonObject Summary;
};

// Every line must parse as a JSON object; the last one is the summary, whose counts must
// be those of the lines before it.
Report ReadReport(const std::string& text)
{
    Report report;
    std::istringstream lines(text);
    std::vector<QJsonObject> objects;
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << line;
        EXPECT_TRUE(document.isObject()) << line;
        objects.push_back(document.object());
    }
    if (objects.empty() || objects.back()["type"] != "summary") {
        ADD_FAILURE() << "no summary at the end of\n" << text;
        return report;
    }
    report.Summary = objects.back();
    objects.pop_back();
    std::map<QString, int> counted;
    for (const QJsonObject& object : objects) {
        EXPECT_EQ(object["type"], "input");
        EXPECT_NE(std::find(std::begin(Statuses), std::end(Statuses), object["status"].toString()), std::end(Statuses))
            << object["status"].toString().toStdString();
        ++counted[object["status"].toString()];
    }
    for (const char* status : Statuses)
        EXPECT_EQ(report.Summary["counts"].toObject()[status].toInt(-1), counted[status]) << status;
    EXPECT_EQ(report.Summary["inputs"].toInt(-1), static_cast<int>(objects.size()));
    report.Inputs = std::move(objects);
    return report;
}

std::vector<std::string> StatusesOf(const Report& report)
{
    std::vector<std::string> statuses;
    for (const QJsonObject& line : report.Inputs)
        statuses.push_back(line["status"].toString().toStdString());
    return statuses;
}

class CliScaleOut : public CliHarness {
protected:
    // A shell line run in the test's folder, with the program's environment.
    ProcessResult Shell(const std::string& command) const
    {
        fs::create_directories(dir / "home");
        std::string line = "cd " + Quote(dir.Path()) + " && export ORLENZA=" + Quote(Program());
        for (const auto& [name, value] : Environment())
            line += " " + name + "=" + Quote(value);
        return RunProcess("/bin/sh", {"-c", line + " && " + command});
    }
};

// Names with spaces, a line break and bytes that are no UTF-8 come through a list of
// NUL-separated relative paths, one at a time and in workers: each is converted below its
// listed folder and named in the report exactly; a listed file that is not there has its
// own line with the reason, the others are converted, and the run fails.
class CliListedNames : public CliScaleOut, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliListedNames, ComeThroughByteForByte)
{
    const std::vector<std::string> names = {"with spaces.wav", "new\nline.wav", "missing.wav", "bytes \xff\xfe.wav",
                                            "sub dir/x.wav"};
    std::string list;
    for (const std::string& name : names) {
        if (name != "missing.wav")
            Wav("in/" + name, 8000, 1, 0.1);
        list += "in/" + name + '\0';
    }
    WriteBytes(dir / "list", list);

    const ProcessResult r = Shell("\"$ORLENZA\" -q -j " + std::string(GetParam())
                                  + " -0 --files-from list --keep-tree -f wav -o out --report report.jsonl");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("orlenza-convert: in/missing.wav: no such file or folder\n"), std::string::npos) << r.Err;

    const Report report = ReadReport(ReadBytes(dir / "report.jsonl"));
    ASSERT_EQ(report.Inputs.size(), names.size());
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QJsonObject& line = report.Inputs[i];
        EXPECT_EQ(PathOf(line, "source"), dir / ("in/" + names[i])) << i;
        if (names[i] == "missing.wav") {
            EXPECT_EQ(line["status"], "skipped");
            EXPECT_EQ(line["reason"], "no such file or folder");
            EXPECT_TRUE(line["output"].isNull());
            continue;
        }
        EXPECT_EQ(line["status"], "converted") << names[i];
        EXPECT_TRUE(line["reason"].isNull());
        EXPECT_EQ(PathOf(line, "output"), dir / ("out/in/" + names[i])) << names[i];
        EXPECT_EQ(line.contains("source_base64"), names[i].starts_with("bytes")) << names[i];
        EXPECT_NEAR(line["audio_seconds"].toDouble(), 0.1, 0.002);
        expected["in/" + names[i]];
    }
    auto made = FileHashes(dir / "out");
    for (auto& [name, hash] : made)
        hash.clear();
    EXPECT_EQ(made, expected);
    EXPECT_EQ(report.Summary["exit_status"], 1);

    // The man page's way back to the bytes, with tools of its own.
    std::string bytes;
    EXPECT_EQ(testaudio::Run("jq -j 'select(.source_base64) | .source_base64' " + Quote(dir / "report.jsonl")
                                 + " | base64 -d",
                             &bytes),
              0);
    EXPECT_EQ(bytes, dir / "in/bytes \xff\xfe.wav");
}

INSTANTIATE_TEST_SUITE_P(Jobs, CliListedNames, ::testing::Values("1", "2"),
                         [](const auto& info) { return std::string("Jobs") + info.param; });

// Each way an input ends has its line, in the order of the list (empty lines left out),
// whatever order they end in: converted, converted in part with its warning, skipped with
// the reason, failed with the system's, and not started behind the failure. Run again with
// --skip-existing, a file whose output is there is skipped, its output named.
TEST_F(CliScaleOut, EveryOutcomeHasItsLineInTheListsOrder)
{
    Wav("good.wav", 8000, 1, 0.1);
    Wav("cut.wav", 8000, 1, 0.2);
    fs::resize_file(dir / "cut.wav", fs::file_size(dir / "cut.wav") - 800);
    WriteBytes(dir / "broken.wav", "RIFF");
    Wav("b/c.wav", 8000, 1, 0.1);
    Wav("b/d.wav", 8000, 1, 0.1);
    fs::create_directories(dir / "out");
    WriteBytes(dir / "out/b", "a file where the folder should go");
    WriteBytes(dir / "list", "good.wav\n\ncut.wav\nbroken.wav\nb/c.wav\n\nb/d.wav\n");

    const std::string command = "\"$ORLENZA\" -q -j 1 --keep-tree -f wav -o out --files-from list --report report.jsonl";
    const ProcessResult r = Shell(command);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    const Report report = ReadReport(ReadBytes(dir / "report.jsonl"));
    const std::vector<std::string> expected = {"converted", "partial", "skipped", "failed", "not-started"};
    ASSERT_EQ(StatusesOf(report), expected);
    EXPECT_EQ(PathOf(report.Inputs[0], "output"), dir / "out/good.wav");
    EXPECT_EQ(PathOf(report.Inputs[1], "output"), dir / "out/cut.wav");
    ASSERT_EQ(report.Inputs[1]["warnings"].toArray().size(), 1);
    EXPECT_TRUE(report.Inputs[1]["warnings"][0].toString().startsWith("The source ends at 0.15 s, before the 0.20 s"))
        << report.Inputs[1]["warnings"][0].toString().toStdString();
    EXPECT_EQ(report.Inputs[1]["reason"], report.Inputs[1]["warnings"][0]);
    EXPECT_TRUE(report.Inputs[2]["output"].isNull());
    EXPECT_FALSE(report.Inputs[2]["reason"].toString().isEmpty());
    EXPECT_TRUE(report.Inputs[3]["output"].isNull());
    EXPECT_EQ(report.Inputs[3]["reason"].toString().toStdString(),
              "cannot create the folder " + (dir / "out/b") + ": Not a directory");
    EXPECT_EQ(report.Inputs[4]["reason"], "a failed file stopped the batch");
    EXPECT_EQ(report.Summary["exit_status"], 1);
    EXPECT_NEAR(report.Summary["audio_seconds"].toDouble(), 0.25, 0.01);

    fs::remove(dir / "out/b");
    const ProcessResult again = Shell(command + " --skip-existing");
    EXPECT_EQ(again.ExitCode, 1) << again.Err; // broken.wav stays unusable
    const Report second = ReadReport(ReadBytes(dir / "report.jsonl"));
    const std::vector<std::string> now = {"skipped", "skipped", "skipped", "converted", "converted"};
    ASSERT_EQ(StatusesOf(second), now);
    EXPECT_EQ(second.Inputs[0]["reason"], "its output exists");
    EXPECT_EQ(PathOf(second.Inputs[0], "output"), dir / "out/good.wav");
}

// With --report - the report is standard output's, alone, and the log goes to standard
// error; the list comes from standard input.
TEST_F(CliScaleOut, AReportOnStandardOutputTakesItAlone)
{
    Wav("a.wav", 8000, 1, 0.1);
    Wav("b.wav", 8000, 1, 0.1);
    const ProcessResult r = Shell("printf 'a.wav\\nb.wav\\n' | \"$ORLENZA\" -j 2 -f wav -o out --files-from - --report -");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const Report report = ReadReport(r.Out);
    const std::vector<std::string> expected = {"converted", "converted"};
    EXPECT_EQ(StatusesOf(report), expected);
    EXPECT_EQ(Count(r.Err, "Converting status: OK."), 2u) << r.Err;
    EXPECT_NE(r.Err.find("Output: WAV 16-bit"), std::string::npos) << r.Err;
}

// A list that cannot be read is a wrong command line, told with the system's reason,
// before anything is made.
TEST_F(CliScaleOut, AListThatCannotBeReadStopsTheRunBeforeItStarts)
{
    Wav("a.wav", 8000, 1, 0.1);
    fs::create_directory(dir / "folder");
    for (const auto& [list, reason] : std::vector<std::pair<std::string, std::string>>{
             {"nothing-here", "No such file or directory"}, {"folder", "Is a directory"}}) {
        const ProcessResult r = Shell("\"$ORLENZA\" -o out --report report.jsonl --files-from " + list + " a.wav");
        EXPECT_EQ(r.ExitCode, 2) << list;
        EXPECT_EQ(r.Err, "orlenza-convert: cannot read the list " + list + ": " + reason
                             + "\nTry 'orlenza-convert --help' for more information.\n");
        EXPECT_FALSE(fs::exists(dir / "out")) << list;
        EXPECT_FALSE(fs::exists(dir / "report.jsonl")) << list;
    }
}

// A shard killed outright halfway through a file (a machine that fails), then run again
// with --skip-existing, converts only what is missing, and every output is whole: the
// same bytes as a run that was never interrupted. The file being written when the kill
// came never had its final name, so the second run does not take it for done.
class CliKilledShard : public CliScaleOut, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliKilledShard, RunAgainConvertsOnlyWhatIsMissing)
{
    const std::string list = Wav("a.wav", 8000, 1, 0.1) + "\n" + Wav("long.wav", 44100, 2, 60.0) + "\n"
                           + Wav("c.wav", 8000, 1, 0.1) + "\n";
    WriteBytes(dir / "list", list);
    auto run = [&](const std::string& out, const std::string& report, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"-q", "-j", GetParam(), "-f", "mp3", "--files-from", dir / "list",
                                              "-o", dir / out, "--report", dir / report};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    // Final names only: a hidden name is a file being written (or left by a killed run).
    auto finished = [&](const std::string& out) {
        auto files = FileHashes(dir / out);
        std::erase_if(files, [](const auto& file) { return file.first.starts_with("."); });
        return files;
    };

    {
        Process killed(Program(), run("out", "first.jsonl"), Environment());
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir / "first.jsonl") && Count(ReadBytes(dir / "first.jsonl"), "\n") == 1; },
                              std::chrono::seconds(20)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        killed.SendSignal(SIGKILL);
        const ProcessResult r = killed.Wait(30000);
        ASSERT_EQ(r.Signal, SIGKILL);
    }
    const std::string first = ReadBytes(dir / "first.jsonl");
    if (Count(first, "\n") != 1)
        GTEST_SKIP() << "the long file ended before the kill came: nothing was cut short\n" << first;
    const auto left = finished("out");
    EXPECT_EQ(left.count("long.mp3"), 0u) << "a cut-short output under its final name";

    const ProcessResult again = RunProcess(Program(), run("out", "again.jsonl", {"--skip-existing"}), Environment());
    EXPECT_EQ(again.ExitCode, 0) << again.Err;
    const Report report = ReadReport(ReadBytes(dir / "again.jsonl"));
    // In workers, c.wav may have been done before the kill.
    const std::vector<std::string> expected = {"skipped", "converted", left.count("c.mp3") ? "skipped" : "converted"};
    EXPECT_EQ(StatusesOf(report), expected);

    const ProcessResult clean = RunProcess(Program(), run("clean", "clean.jsonl"), Environment());
    EXPECT_EQ(clean.ExitCode, 0) << clean.Err;
    EXPECT_EQ(finished("out"), finished("clean"));
    EXPECT_EQ(finished("clean").size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Jobs, CliKilledShard, ::testing::Values("1", "2"),
                         [](const auto& info) { return std::string("Jobs") + info.param; });

// A list split into four shards run through GNU parallel into one output folder makes
// what one run over the whole list makes: the same relative paths, the same bytes, and
// reports that agree on every input. parallel's sshlogin ":" is this machine without ssh,
// so the hosts file of the recipe is tried as written.
TEST_F(CliScaleOut, FourShardsThroughGnuParallelMakeWhatOneRunMakes)
{
    if (testaudio::Run("command -v parallel >/dev/null") != 0)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps.sh installs it)";
    std::string list;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "archive/" + std::string(i % 3 == 0 ? "tape one/" : i % 3 == 1 ? "tape two/" : "")
                               + "take " + std::to_string(i) + ".wav";
        Wav(name, 8000, 1 + i % 2, 0.1);
        list += name + "\n";
    }
    WriteBytes(dir / "list", list);
    WriteBytes(dir / "hosts", "4/:\n");

    const std::string options = " -q --keep-tree -f wav --files-from ";
    const ProcessResult one = Shell("\"$ORLENZA\" -j 2" + options + "list -o one --report one.jsonl");
    EXPECT_EQ(one.ExitCode, 0) << one.Err;
    const ProcessResult four =
        Shell("split -n l/4 list shard. && parallel --sshloginfile hosts \"$ORLENZA\" -j 1" + options
              + "{} -o four --report {}.jsonl ::: shard.*");
    EXPECT_EQ(four.ExitCode, 0) << four.Out << four.Err;

    const auto made = FileHashes(dir / "one");
    EXPECT_EQ(made.size(), 12u);
    EXPECT_EQ(FileHashes(dir / "four"), made);

    // Each input's status and output, the output relative to its run's folder.
    auto outcomes = [&](const Report& report, const std::string& folder, std::map<std::string, std::string>& into) {
        for (const QJsonObject& line : report.Inputs) {
            const std::string output = PathOf(line, "output");
            EXPECT_TRUE(output.starts_with(folder)) << output;
            into[PathOf(line, "source")] = line["status"].toString().toStdString() + " " + output.substr(folder.size());
        }
    };
    std::map<std::string, std::string> whole, shards;
    outcomes(ReadReport(ReadBytes(dir / "one.jsonl")), dir / "one/", whole);
    int shardCount = 0;
    for (const char* shard : {"shard.aa", "shard.ab", "shard.ac", "shard.ad"}) {
        const Report report = ReadReport(ReadBytes(dir / (std::string(shard) + ".jsonl")));
        EXPECT_EQ(report.Inputs.size(), 3u) << shard;
        outcomes(report, dir / "four/", shards);
        ++shardCount;
    }
    EXPECT_EQ(shardCount, 4);
    EXPECT_EQ(whole.size(), 12u);
    EXPECT_EQ(shards, whole);
}

} // namespace
