#pragma once

#include "ConversionRun.h"

#include <condition_variable>
#include <mutex>

// A run object for a host that the engine's threads must not own, such as a window: the
// batch thread may hold the last reference to a run, and a widget must be destroyed on
// its own thread. The host keeps a receiver of its own (a Qt receiver posts each report
// to its window as an event and returns) and lends it to the run:
//
//     auto run = std::make_shared<ForwardingRun>(settings, receiver);
//     BuildTask(*run, ...);              // for every file
//     StartBatch(run, context);
//     ...                                // reports arrive through the receiver
//     run->Cancel();                     // when closing before OnBatchEnded
//     run->Detach();                     // from now on nothing reaches the receiver
//     run.reset();                       // the engine frees the run when done with it
//
// The receiver's hooks follow the contract of ConversionRun's hooks; they may run on
// several engine threads at once.
class ForwardingRun final : public ConversionRun {
public:
    ForwardingRun(ConversionSettings settings, RunReceiver& receiver);

    // Stops forwarding. Once Detach has returned no hook is running in the receiver and
    // none will start, so the receiver may be destroyed; later reports are dropped. It
    // waits only for hooks already running. Any thread may call it, engine threads
    // reporting meanwhile, but never a hook of the receiver: it would wait for itself.
    void Detach() noexcept;
    bool Attached() const;

protected:
    void OnLog(LogLevel level, const std::string& line) override;
    void OnProgress(float filePercent, float batchPercent, bool wait) override;
    void OnFinished() override;
    void OnBatchEnded(BatchEnd end) override;
    void OnTitle(const std::string& title) override;
    void OnOutputCreated(const std::string& path, std::uint64_t device, std::uint64_t inode) override;
    void OnSourceAndDestination(const std::string& source, const std::string& destination) override;
    void OnLogTimer(std::uint32_t periodMilliseconds) override;
    void OnErrorBox(const std::string& text) override;
    void OnReason(const std::string& text) override;
    void OnFileEnded(const FileEnding& ending) override;

private:
    template <typename Call>
    void Forward(const Call& call);

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    RunReceiver* receiver_; // null once detached
    int calls_ = 0;         // hooks running in the receiver
};
