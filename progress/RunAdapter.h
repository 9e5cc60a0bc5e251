#pragma once

#include "ConversionRun.h"

#include <QObject>

#include <mutex>

// The run object of a batch under a window: every report becomes an event posted to a
// receiver on the GUI thread. The engine's threads own the run; the window only
// receives, and detaches before it goes, after which reports go nowhere. Reports are
// posted in the order they are made and never dropped while a receiver is attached; a
// synchronous progress report is posted like the others, so no engine thread ever waits
// for the GUI thread.
class QtRunAdapter final : public ConversionRun {
public:
    explicit QtRunAdapter(const ConversionSettings& settings);

    void Attach(QObject* receiver);
    // Returns once no report is being posted; safe from any thread.
    void Detach();

protected:
    void OnLog(LogLevel level, const std::string& line) override;
    void OnProgress(float filePercent, float batchPercent, bool wait) override;
    void OnFinished() override;
    void OnTitle(const std::string& title) override;
    void OnSourceAndDestination(const std::string& source, const std::string& destination) override;
    void OnLogTimer(std::uint32_t period) override;
    void OnErrorBox(const std::string& text) override;

private:
    void Post(QEvent* event);

    std::mutex mutex_;
    QObject* receiver_ = nullptr;
};
