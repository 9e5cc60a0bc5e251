#pragma once

// What the window benchmarks share: a private home for the process, the input cache,
// a watch on the GUI thread's event loop, clocks, memory and the results table.

#include "ProfileStore.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace guibench {

using Clock = std::chrono::steady_clock;

inline double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double ThreadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A field of /proc/self/status in MiB (VmHWM is the peak resident size, VmRSS the current).
inline double StatusMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        if (name == field + ":") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

inline std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// The folder generated inputs are kept in between runs (.bench-cache/ of the source tree
// unless --cache says otherwise).
inline std::filesystem::path CacheFolder(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--cache")
            return argv[i + 1];
    return ORLENZA_BENCH_CACHE;
}

// Gives the process a home, a settings folder and a profile of its own under the cache,
// so a run reads nothing of the user's and leaves nothing there. Call before QApplication.
inline void PrivateHome(const std::filesystem::path& cache, const std::string& name)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path home = cache / ("home-" + name);
    std::filesystem::remove_all(home);
    for (const char* sub : {"config", "runtime"})
        std::filesystem::create_directories(home / sub);
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
}

inline void NameApplication()
{
    QCoreApplication::setOrganizationName(ProfileOrganisation);
    QCoreApplication::setApplicationName(ProfileApplication);
}

// Milliseconds the calling thread has spent waiting for a CPU while it could run.
inline double RunQueueWaitMilliseconds()
{
    std::ifstream file("/proc/thread-self/schedstat");
    double cpu = 0, wait = 0;
    file >> cpu >> wait;
    return wait / 1e6;
}

// What a LoopWatch saw; times in ms.
struct Stalls {
    double Longest = 0; // between two turns of the event loop
    double Cpu = 0;     // the GUI thread's CPU time within that gap
    double Wait = 0;    // its wait for a CPU within that gap
    double At = 0;      // where that gap ended, after the start
    double Busy = 0;    // the most CPU time the GUI thread spent within any one gap
    int Over50 = 0;     // gaps longer than 50 ms

    // The longest of the two, and both counts.
    Stalls Worse(const Stalls& other) const
    {
        Stalls worse = Longest >= other.Longest ? *this : other;
        worse.Busy = std::max(Busy, other.Busy);
        worse.Over50 = Over50 + other.Over50;
        return worse;
    }
    // "23.6 ms (6.1 / 8.2 ms, at 6106 ms)": the longest, its work and wait, and when.
    std::string Text() const
    {
        char text[96];
        std::snprintf(text, sizeof text, "%.1f ms (%.1f / %.1f ms, at %.0f ms)", Longest, Cpu, Wait, At);
        return text;
    }
};
inline constexpr const char* StallsHeading = "longest stall (GUI thread busy / waiting for a CPU in it, at)";

// Measures how long the GUI thread's event loop goes without a turn: a 1 ms precise
// timer notes the largest gap between its timeouts. A gap is the thread busy with one
// piece of work, or waiting for a CPU on a crowded machine; the thread's CPU time and
// its run-queue wait over the gap tell the two apart. OnTurn runs on every timeout.
class LoopWatch {
public:
    LoopWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
    }

    void Start()
    {
        Seen = {};
        start_ = last_ = Clock::now();
        lastCpu_ = ThreadCpuMilliseconds();
        lastWait_ = RunQueueWaitMilliseconds();
        timer_.start();
    }
    void Stop() { timer_.stop(); }

    Stalls Seen;
    std::function<void()> OnTurn;

private:
    void Turn()
    {
        const Clock::time_point now = Clock::now();
        const double cpu = ThreadCpuMilliseconds();
        const double wait = RunQueueWaitMilliseconds();
        const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
        if (gap > 50)
            ++Seen.Over50;
        Seen.Busy = std::max(Seen.Busy, cpu - lastCpu_);
        if (gap > Seen.Longest) {
            Seen.Longest = gap;
            Seen.Cpu = cpu - lastCpu_;
            Seen.Wait = wait - lastWait_;
            Seen.At = std::chrono::duration<double, std::milli>(now - start_).count();
        }
        last_ = now;
        lastCpu_ = cpu;
        lastWait_ = wait;
        if (OnTurn)
            OnTurn();
    }

    QTimer timer_;
    Clock::time_point start_;
    Clock::time_point last_;
    double lastCpu_ = 0;
    double lastWait_ = 0;
};

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The results table: a line per measure, "met" or "MISSED" where it has a target.
class Table {
public:
    void Add(const std::string& what, double value, const char* unit, double target = 0, int decimals = 1)
    {
        char line[512];
        if (target > 0) {
            const bool ok = value <= target;
            met_ = met_ && ok;
            std::snprintf(line, sizeof line, "| %s | %.*f %s | <= %g %s: %s |", what.c_str(), decimals, value, unit,
                          target, unit, ok ? "met" : "MISSED");
        } else {
            std::snprintf(line, sizeof line, "| %s | %.*f %s | |", what.c_str(), decimals, value, unit);
        }
        lines_.push_back(line);
    }
    // A figure that must reach its target.
    void AddAtLeast(const std::string& what, double value, const char* unit, double target, int decimals = 1)
    {
        char line[512];
        const bool ok = value >= target;
        met_ = met_ && ok;
        std::snprintf(line, sizeof line, "| %s | %.*f %s | >= %g %s: %s |", what.c_str(), decimals, value, unit, target,
                      unit, ok ? "met" : "MISSED");
        lines_.push_back(line);
    }
    // The longest stall against its target, with the GUI thread's own share and the count.
    void AddStalls(const Stalls& stalls)
    {
        Add("longest stall of the GUI thread's event loop", stalls.Longest, "ms", 50);
        Add("  the GUI thread's longest work between two turns", stalls.Busy, "ms");
        Add("stalls over 50 ms, all rounds", stalls.Over50, "", 0, 0);
    }
    // Prints the table; true when every target was met.
    bool Print() const
    {
        std::printf("\n| measure | value | target |\n|---|---|---|\n");
        for (const std::string& line : lines_)
            std::printf("%s\n", line.c_str());
        std::printf("\nload average %s at the end\n", LoadAverage().c_str());
        return met_;
    }

private:
    std::vector<std::string> lines_;
    bool met_ = true;
};

} // namespace guibench
