#include "FuzzSupport.h"

#include "RecordingRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fuzz {

namespace {

// Never freed, so the handler that removes the folder at exit can still read its name.
const std::string* folder = nullptr;

const std::string& Folder()
{
    static const bool made = [] {
        const char* base = std::getenv("TMPDIR");
        auto* path = new std::string(std::string(base && *base ? base : "/tmp") + "/orlenza-fuzz-XXXXXX");
        FUZZ_CHECK(::mkdtemp(path->data()) != nullptr);
        folder = path;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        return true;
    }();
    (void)made;
    return *folder;
}

} // namespace

std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        FUZZ_CHECK(n > 0);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
}

namespace {

// libFuzzer clears these before each input and keeps an input that sets one no input
// set before.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t outcomes[8192];

} // namespace

void Notice(std::uint32_t kind, std::uint64_t value)
{
    const std::uint64_t mixed = (value ^ (std::uint64_t{kind} << 56)) * 0x9E3779B97F4A7C15ull;
    outcomes[(mixed >> 40) % sizeof outcomes] = 1;
}

std::uint32_t Magnitude(std::uint64_t count)
{
    return count == 0 ? 0 : 64 - static_cast<std::uint32_t>(__builtin_clzll(count));
}

FileJob MakeJob(const CConversionTask& task, std::int32_t outputFormat, const std::shared_ptr<EngineContext>& context)
{
    static const auto rings = std::make_shared<SampleRings>();
    rings->DecodedRing.Reset();
    rings->ProcessedRing.Reset();

    ConversionSettings settings;
    settings.OutputFormat = static_cast<std::int16_t>(outputFormat);
    auto run = std::make_shared<RecordingRun>(settings);
    run->BatchStartDelay = 0;
    run->Running.Set();

    FileJob job;
    job.Run = run;
    job.Rings = rings;
    job.Context = context;
    job.CurrentTask = task;
    job.CurrentTask.EncoderRing = &rings->ProcessedRing;
    job.CurrentTask.Decoding.Set();
    return job;
}

namespace {

// Empties the decoded ring of one reader run at a time on a thread of its own, which
// lives as long as the process: a thread started for every input would cost more than
// a small input's whole run.
class Drain {
public:
    Drain() { std::thread([this] { Loop(); }).detach(); }

    // Starts draining for one run; Finish waits until the ring is empty after the reader
    // returned and gives the count of samples taken.
    void Start(SampleRing& ring, ConversionRun& run, bool masked)
    {
        std::lock_guard lock(mutex_);
        ring_ = &ring;
        run_ = &run;
        masked_ = masked;
        taken_ = 0;
        readerDone_.store(false, std::memory_order_release);
        active_ = true;
        changed_.notify_all();
    }

    std::uint64_t Finish()
    {
        readerDone_.store(true, std::memory_order_release);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !active_; });
        return taken_;
    }

private:
    void Loop()
    {
        // Reads only what is queued: Read zeroes the rest of its destination.
        std::vector<std::int32_t> block(65536);
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return active_; });
            lock.unlock();
            for (;;) {
                const bool last = readerDone_.load(std::memory_order_acquire);
                const std::uint32_t n = ring_->Read(
                    block.data(), std::min(ring_->Readable(), static_cast<std::uint32_t>(block.size())));
                if (masked_) {
                    std::uint32_t lowBits = 0; // one test per block keeps the loop cheap
                    for (std::uint32_t i = 0; i < n; ++i)
                        lowBits |= static_cast<std::uint32_t>(block[i]) & ~SampleMask;
                    FUZZ_CHECK(lowBits == 0);
                }
                taken_ += n;
                if (taken_ >= MaxDecodedSamples)
                    run_->Running.Clear();
                if (n == 0) {
                    if (last)
                        break;
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
            lock.lock();
            active_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool active_ = false;
    // Set by Start before active_ and read by the drain thread only while active_.
    SampleRing* ring_ = nullptr;
    ConversionRun* run_ = nullptr;
    bool masked_ = false;
    std::uint64_t taken_ = 0;
    std::atomic<bool> readerDone_{false};
};

} // namespace

ReaderResult RunReader(FileJob& job, int (*reader)(FileJob&), bool masked)
{
    static Drain& drain = *new Drain; // never destroyed: its thread runs until exit
    drain.Start(job.Rings->DecodedRing, *job.Run, masked);
    ReaderResult result;
    result.Returned = reader(job);
    job.Task().Decoding.Clear();
    result.Samples = drain.Finish();
    for (const RecordingRun::Line& line : static_cast<RecordingRun&>(*job.Run).Lines())
        result.Errors += line.Level == LogError;
    return result;
}

} // namespace fuzz
