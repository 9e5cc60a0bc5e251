/*
 * Starts a child with posix_spawn, with its stdin on /dev/null and stdout and stderr on separate
 * pipes, and reads both into buffers with poll until both pipes close. WaitForOutput and Wait
 * share those buffers and pipe descriptors through ReadSome. Wait reaps the child and moves the
 * buffers into its result, so it comes last. Free functions read /proc to find children, open
 * files and whether a process exists.
 */
#include "Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testaudio {

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment)
{
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child except for the copies dup2 places on stdout
    // and stderr, which do not inherit the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    // The current environment goes into a map first, then caller entries overwrite it; for
    // example, HOME=/a plus {"HOME", "/b"} yields HOME=/b, one entry per key.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // Entries without '=' are dropped.
        if (equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : environment)
        merged[key] = value;
    std::vector<std::string> envText;
    for (const auto& [key, value] : merged)
        envText.push_back(key + "=" + value);
    // envp and argv point into envText and argText, which must outlive the posix_spawn call.
    std::vector<char*> envp;
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText{program};
    argText.insert(argText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argText)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // posix_spawn takes program as a path without a PATH search and returns an error number rather
    // than setting errno.
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
    // The read ends are already stored, so the destructor closes them. Resetting pid_ keeps it
    // from killing a process that was never started.
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
    }
}

Process::~Process()
{
    // Kills and reaps a child that Wait has not collected; Wait leaves pid_ at -1.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        ::close(out_);
    if (err_ >= 0)
        ::close(err_);
}

void Process::SendSignal(int signal)
{
    if (pid_ > 0)
        ::kill(pid_, signal);
}

bool Process::ReadSome(int timeoutMilliseconds)
{
    // Once a pipe end is closed its slot holds -1, which poll ignores.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&outText_, &errText_};
    if (out_ < 0 && err_ < 0)
        return false;
    // EINTR counts as "nothing ready": revents stay 0, nothing is read, and the caller loops
    // again.
    if (::poll(fds, 2, timeoutMilliseconds) < 0 && errno != EINTR)
        return false;
    char buffer[4096];
    int* ends[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // POLLHUP and POLLERR are included so a closed pipe is read and seen as EOF.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        // A read of 0 (EOF) or -1 closes that end for good.
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(*ends[i]);
            *ends[i] = -1;
        }
    }
    return out_ >= 0 || err_ >= 0;
}

bool Process::WaitForOutput(const std::string& text, int timeoutMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    // Both buffers are searched before each read, so text already received returns true at once.
    while (outText_.find(text) == std::string::npos && errText_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !ReadSome(static_cast<int>(left)))
            return false;
    }
    return true;
}

ProcessResult Process::Wait(int timeoutMilliseconds)
{
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        // On timeout the child is killed and still reaped below, so Signal ends up as SIGKILL with
        // TimedOut set.
        if (left <= 0) {
            result.TimedOut = true;
            ::kill(pid_, SIGKILL);
            break;
        }
        // Stops once both pipes are closed; waitpid then blocks until the child has exited.
        if (!ReadSome(static_cast<int>(left)))
            break;
    }
    result.Out = std::move(outText_);
    result.Err = std::move(errText_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status))
        result.ExitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.Signal = WTERMSIG(status);
    return result;
}

std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    // The error_code overloads mean an unreadable /proc yields an empty list rather than an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == pid)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

bool HasOpen(pid_t pid, const std::string& path)
{
    std::error_code error;
    // Each fd link's target is compared exactly with path; an unreadable link yields an empty path
    // and no match.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (std::filesystem::read_symlink(fd.path(), error) == path)
            return true;
    return false;
}

bool Exists(pid_t pid)
{
    // The /proc entry stays until the process is reaped, so a zombie counts as existing.
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

} // namespace testaudio
