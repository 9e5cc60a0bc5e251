#include "ForwardingRun.h"

ForwardingRun::ForwardingRun(ConversionSettings settings, RunReceiver& receiver)
    : ConversionRun(std::move(settings)), receiver_(&receiver)
{
}

void ForwardingRun::Detach() noexcept
{
    std::unique_lock lock(mutex_);
    receiver_ = nullptr;
    idle_.wait(lock, [this] { return calls_ == 0; });
}

bool ForwardingRun::Attached() const
{
    std::lock_guard lock(mutex_);
    return receiver_ != nullptr;
}

// The hook runs outside the lock, so that engine threads report side by side and a slow
// receiver holds up only its own caller; Detach waits for the count to drop to zero.
template <typename Call>
void ForwardingRun::Forward(const Call& call)
{
    RunReceiver* receiver;
    {
        std::lock_guard lock(mutex_);
        if (!receiver_)
            return;
        receiver = receiver_;
        ++calls_;
    }
    struct Leave {
        ForwardingRun& Run;
        ~Leave()
        {
            std::lock_guard lock(Run.mutex_);
            if (--Run.calls_ == 0)
                Run.idle_.notify_all();
        }
    } leave{*this};
    call(*receiver);
}

void ForwardingRun::OnLog(LogLevel level, const std::string& line)
{
    Forward([&](RunReceiver& r) { r.OnLog(level, line); });
}

void ForwardingRun::OnProgress(float filePercent, float batchPercent, bool wait)
{
    Forward([&](RunReceiver& r) { r.OnProgress(filePercent, batchPercent, wait); });
}

void ForwardingRun::OnFinished()
{
    Forward([](RunReceiver& r) { r.OnFinished(); });
}

void ForwardingRun::OnBatchEnded(BatchEnd end)
{
    Forward([&](RunReceiver& r) { r.OnBatchEnded(end); });
}

void ForwardingRun::OnTitle(const std::string& title)
{
    Forward([&](RunReceiver& r) { r.OnTitle(title); });
}

void ForwardingRun::OnOutputCreated(const std::string& path, std::uint64_t device, std::uint64_t inode)
{
    Forward([&](RunReceiver& r) { r.OnOutputCreated(path, device, inode); });
}

void ForwardingRun::OnSourceAndDestination(const std::string& source, const std::string& destination)
{
    Forward([&](RunReceiver& r) { r.OnSourceAndDestination(source, destination); });
}

void ForwardingRun::OnLogTimer(std::uint32_t periodMilliseconds)
{
    Forward([&](RunReceiver& r) { r.OnLogTimer(periodMilliseconds); });
}

void ForwardingRun::OnErrorBox(const std::string& text)
{
    Forward([&](RunReceiver& r) { r.OnErrorBox(text); });
}

void ForwardingRun::OnReason(const std::string& text)
{
    Forward([&](RunReceiver& r) { r.OnReason(text); });
}

void ForwardingRun::OnFileEnded(const FileEnding& ending)
{
    Forward([&](RunReceiver& r) { r.OnFileEnded(ending); });
}
