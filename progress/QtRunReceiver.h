#pragma once

#include "ConversionRun.h"

class QObject;

// The engine's reports to a window: every hook posts an event to the window and returns,
// so no engine thread ever waits for the GUI thread. Reports from one thread arrive in
// the order they were made (Qt keeps posted events in order), the file's last progress
// report included. Lend it to a ForwardingRun, and detach that run before the window
// goes: queued events die with the window, and nothing is posted after the detach.
class QtRunReceiver final : public RunReceiver {
public:
    explicit QtRunReceiver(QObject* window) : window_(window) {}

    void OnLog(LogLevel level, const std::string& line) override;
    void OnProgress(float filePercent, float batchPercent, bool wait) override;
    void OnFinished() override;
    void OnBatchEnded(BatchEnd end) override;
    void OnTitle(const std::string& title) override;
    void OnSourceAndDestination(const std::string& source, const std::string& destination) override;
    void OnLogTimer(std::uint32_t period) override;
    void OnErrorBox(const std::string& text) override;

private:
    QObject* const window_;
};
