// The real orlenza program, started as a user or a file manager starts it.
#include "Process.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

class App : public ::testing::Test {
protected:
    TempDir dir;

    App()
    {
        fs::create_directories(dir / "run");
        ::chmod((dir / "run").c_str(), 0700);
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "home");
    }

    std::map<std::string, std::string> Environment(const std::string& platform = "offscreen") const
    {
        return {{"XDG_CONFIG_HOME", dir / "config"}, {"XDG_RUNTIME_DIR", dir / "run"},
                {"HOME", dir / "home"}, {"QT_QPA_PLATFORM", platform},
                {"LSAN_OPTIONS", "suppressions=" ORLENZA_LSAN_SUPPRESSIONS}};
    }

    std::string Wav(const std::string& name, double seconds = 0.5) const
    {
        const std::string path = dir / name;
        WriteWav(path, 44100, 2, static_cast<std::int64_t>(seconds * 44100));
        return path;
    }

    std::string Profile() const
    {
        const std::string path = dir / "config/Veltrona Corporation/Orlenza.conf";
        return fs::exists(path) ? ReadBytes(path) : std::string();
    }

    static ProcessResult Close(Process& program)
    {
        program.SendSignal(SIGTERM); // as a session ending does
        return program.Wait(20000);
    }
};

TEST_F(App, ASecondStartHandsItsFilesToTheFirstWindowAndEnds)
{
    Process first(ORLENZA_PROGRAM, {"--verbose"}, Environment());
    ASSERT_TRUE(first.WaitForOutput("window open", 30000));

    const ProcessResult second =
        RunProcess(ORLENZA_PROGRAM, {"--verbose", Wav("a.wav"), Wav("b.wav")}, Environment(), 20000);
    EXPECT_EQ(second.ExitCode, 0);
    EXPECT_NE(second.Err.find("another instance is running; handed it 2 file(s)"), std::string::npos) << second.Err;
    EXPECT_EQ(second.Err.find("window open"), std::string::npos) << "no window of its own";

    EXPECT_TRUE(first.WaitForOutput("2 file(s) in the list", 20000));
    const ProcessResult closed = Close(first);
    EXPECT_EQ(closed.ExitCode, 0) << closed.Err;
    EXPECT_NE(closed.Err.find("settings and layout saved"), std::string::npos) << closed.Err;
    EXPECT_NE(Profile().find("Column="), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "config/Orlenza/Config.ini"));
}

TEST_F(App, ACopyUnderAnotherNameIsAnotherInstance)
{
    const std::string copy = dir / "orlenza-copy";
    fs::copy_file(ORLENZA_PROGRAM, copy);
    fs::permissions(copy, fs::perms::owner_all);
    Process first(ORLENZA_PROGRAM, {"--verbose"}, Environment());
    ASSERT_TRUE(first.WaitForOutput("window open", 30000));
    Process other(copy, {"--verbose"}, Environment());
    EXPECT_TRUE(other.WaitForOutput("window open", 30000)) << "its own window";
    EXPECT_EQ(Close(other).ExitCode, 0);
    EXPECT_EQ(Close(first).ExitCode, 0);
}

TEST_F(App, HelpWorksWithoutADisplay)
{
    const ProcessResult help = RunProcess(ORLENZA_PROGRAM, {"--help"}, {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Out.rfind("Usage: orlenza", 0), 0u) << help.Out;
}

// Without a display the window cannot open: the program says so once, in its own words,
// and points to the converter that needs none; never Qt's advice to reinstall it.
TEST_F(App, WithoutADisplayItSaysSoAndPointsToOrlenzaConvert)
{
    struct Case {
        const char* Display;
        const char* Said;
    };
    const Case cases[] = {
        {"", "no display was found (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        {":97", "cannot reach the display \":97\""},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> environment = Environment("");
        environment["DISPLAY"] = c.Display;
        environment["WAYLAND_DISPLAY"] = "";
        const ProcessResult result = RunProcess(ORLENZA_PROGRAM, {}, environment, 20000);
        EXPECT_EQ(result.ExitCode, 1) << c.Display;
        EXPECT_EQ(result.Err, std::string("orlenza: ") + c.Said + ", so its window cannot open here.\n"
                                  "orlenza-convert converts without one (orlenza-convert --help).\n");
        EXPECT_EQ(result.Out, "");
    }
}

// A normal start prints nothing of its own accord, also where the session sets no
// runtime folder (Qt would complain of it at every use).
TEST_F(App, StartsQuietlyWithoutARuntimeFolderInTheEnvironment)
{
    const std::string copy = dir / "orlenza-quiet"; // an instance of its own
    fs::copy_file(ORLENZA_PROGRAM, copy);
    fs::permissions(copy, fs::perms::owner_all);
    std::map<std::string, std::string> environment = Environment();
    environment["XDG_RUNTIME_DIR"] = "";
    Process program(copy, {"--verbose"}, environment);
    ASSERT_TRUE(program.WaitForOutput("window open", 30000));
    const ProcessResult closed = Close(program);
    EXPECT_EQ(closed.ExitCode, 0);
    std::istringstream lines(closed.Err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("orlenza-quiet: ", 0), 0u) << "only its own --verbose lines: " << line;
    const ProcessResult quiet = [&] {
        Process again(copy, {}, environment);
        ::usleep(1500 * 1000);
        return Close(again);
    }();
    EXPECT_EQ(quiet.ExitCode, 0);
    EXPECT_EQ(quiet.Err, "");
}

// What cmake --install puts down works from where it lands: the programs find their
// encoder library in the installed library folder, the desktop finds the program, and
// man finds the manual.
TEST_F(App, AnInstalledCopyConvertsToMp3FromItsInstalledPlace)
{
    const std::string prefix = dir / "prefix";
    std::string output;
    ASSERT_EQ(testaudio::Run("cmake --install " + Quote(ORLENZA_BUILD_DIR) + " --prefix " + Quote(prefix) + " 2>&1", &output), 0)
        << output;
    for (const char* file : {"bin/orlenza", "bin/orlenza-convert", "lib/orlenza/lame_enc.so",
                             "share/applications/" ORLENZA_APP_ID ".desktop", "share/metainfo/" ORLENZA_APP_ID ".metainfo.xml",
                             "share/icons/hicolor/scalable/apps/orlenza.svg",
                             "share/man/man1/orlenza-convert.1"})
        EXPECT_TRUE(fs::exists(fs::path(prefix) / file)) << file;
    // The man page is made from the help: its options and sections are in it (in roff,
    // a "-" is written "\-").
    const std::string manual = ReadBytes(prefix + "/share/man/man1/orlenza-convert.1");
    for (const char* text : {".TH ORLENZA-CONVERT \"1\"", "orlenza-convert \\- convert WAV and MP3 files",
                             "\\-\\-keep\\-tree", "\\-\\-full\\-precision", ".SH EXAMPLES", "Exit status",
                             "Config.ini"})
        EXPECT_NE(manual.find(text), std::string::npos) << text << "\n" << manual;
    const std::string desktop = ReadBytes(prefix + "/share/applications/" ORLENZA_APP_ID ".desktop");
    EXPECT_NE(desktop.find("Exec=orlenza %F"), std::string::npos);
    EXPECT_NE(desktop.find("audio/mpeg"), std::string::npos);

    const ProcessResult converted = RunProcess(prefix + "/bin/orlenza-convert",
                                               {"-o", dir / "out", "-f", "mp3", Wav("song.wav", 1.0)},
                                               Environment(), 60000);
    EXPECT_EQ(converted.ExitCode, 0) << converted.Err;
    EXPECT_TRUE(fs::exists(dir / "out/song.mp3"));
    EXPECT_GT(fs::file_size(dir / "out/song.mp3"), 10000u);
}

// The real program on a real X server: it starts with two files, shows both, and closes
// cleanly with its layout written.
TEST_F(App, StartsOnAnXServerWithTwoFilesAndClosesCleanly)
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    // The server prints the number of the display it chose once it accepts clients.
    Process server("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.WaitForOutput("\n", 20000)) << "the X server did not start";
    std::map<std::string, std::string> environment = Environment("xcb");
    environment["DISPLAY"] = ":" + std::to_string(std::stoi(server.OutputSoFar()));
    const std::string mp3 = dir / "b.mp3";
    WriteMp3(mp3, 44100, 2, 44100, Signal::Sweep, "-b 128");
    Process program(ORLENZA_PROGRAM, {"--verbose", Wav("a.wav"), mp3}, environment);
    EXPECT_TRUE(program.WaitForOutput("window open", 30000));
    EXPECT_TRUE(program.WaitForOutput("2 file(s) in the list", 30000));
    const ProcessResult closed = Close(program);
    EXPECT_EQ(closed.ExitCode, 0) << closed.Err;
    std::istringstream lines(closed.Err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("orlenza: ", 0), 0u) << "only its own --verbose lines: " << line;
    EXPECT_NE(Profile().find("Column="), std::string::npos) << "the layout is written";
    EXPECT_NE(Profile().find("08498238-9FCE-4F3C-861C-BE77C5E25FD5"), std::string::npos) << "and the placement";
    server.SendSignal(SIGTERM);
    server.Wait(10000);
}

} // namespace
