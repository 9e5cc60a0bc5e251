#pragma once

// orlenza-convert run as a user would: its own home and config folders, its output
// captured. For test executables built with ORLENZA_CONVERT naming the program.

#include "Process.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace testaudio {

class CliHarness : public ::testing::Test {
protected:
    TempDir dir;

    static std::string Program() { return ORLENZA_CONVERT; }

    std::map<std::string, std::string> Environment() const
    {
        return {{"XDG_CONFIG_HOME", dir / "config"}, {"HOME", dir / "home"}};
    }
    ProcessResult Run(const std::vector<std::string>& arguments, int timeoutMilliseconds = 120000) const
    {
        return RunProcess(Program(), arguments, Environment(), timeoutMilliseconds);
    }
    // Runs the program without root's right to read and write anything, for tests of
    // permissions: as root, through setpriv as nobody, with the test's folder opened up.
    ProcessResult RunUnprivileged(std::vector<std::string> arguments) const
    {
        if (::geteuid() != 0)
            return Run(arguments);
        for (const auto& folder : {dir.Path(), dir.Path() / "config", dir.Path() / "home"}) {
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::all);
        }
        arguments.insert(arguments.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", Program()});
        return RunProcess("/usr/bin/setpriv", arguments, Environment());
    }
    // A swept sine, so that rate conversion and filtering have something to work on.
    std::string Wav(const std::string& name, int rate = 44100, int channels = 2, double seconds = 0.5) const
    {
        const std::string path = dir / name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteWav(path, rate, channels, static_cast<std::int64_t>(rate * seconds), Signal::Sweep);
        return path;
    }
};

// How often `what` occurs in the text, overlapping occurrences included.
inline std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// What a sanitizer, the C++ runtime or the kernel leaves behind when the program goes
// wrong; empty when the run ended on its own terms.
inline std::string Misbehaviour(const ProcessResult& r)
{
    if (r.TimedOut)
        return "hung and was killed";
    if (r.Signal != 0)
        return "killed by signal " + std::to_string(r.Signal);
    for (const char* sign : {"Sanitizer", "runtime error:", "terminate called", "Assertion"})
        if (r.Err.find(sign) != std::string::npos)
            return std::string("reported \"") + sign + "\"";
    return {};
}

} // namespace testaudio
