#pragma once

// Runs a program as a user would: its own environment, stdout and stderr captured apart.

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testaudio {

struct ProcessResult {
    int ExitCode = -1;  // -1 when it did not exit normally
    int Signal = 0;     // the signal that ended it, if any
    bool TimedOut = false;
    std::string Out;
    std::string Err;
};

class Process {
public:
    // Starts program with arguments; environment entries are added to (or replace) the
    // current environment. Stdin is /dev/null.
    Process(const std::string& program, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    void SendSignal(int signal);
    // Reads the program's output while it runs until text has appeared on stdout or
    // stderr; false when it did not within the time or the program ended first. What
    // was read is kept for Wait.
    bool WaitForOutput(const std::string& text, int timeoutMilliseconds);
    // What WaitForOutput has read from stdout so far.
    const std::string& OutputSoFar() const { return outText_; }
    // Collects the output until the program ends; kills it after timeoutMilliseconds.
    ProcessResult Wait(int timeoutMilliseconds = 120000);

private:
    // Reads what is there within timeoutMilliseconds; false once both pipes are closed.
    bool ReadSome(int timeoutMilliseconds);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outText_;
    std::string errText_;
};

// The processes whose parent is pid, as /proc lists them now.
std::vector<pid_t> ChildrenOf(pid_t pid);
// Whether the process has path open (among the links in /proc/<pid>/fd).
bool HasOpen(pid_t pid, const std::string& path);
// Whether the process still exists (a zombie included).
bool Exists(pid_t pid);

inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& environment = {},
                                int timeoutMilliseconds = 120000)
{
    return Process(program, arguments, environment).Wait(timeoutMilliseconds);
}

} // namespace testaudio
