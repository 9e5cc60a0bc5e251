/*
 * Records every callback the engine makes on a ConversionRun into vectors guarded by one mutex, so
 * engine threads may append while a test reads. Each getter copies its data under the lock, giving
 * the test a snapshot that later callbacks do not change. Order within each vector is the order
 * the callbacks took the lock.
 */
#pragma once

#include "ConversionRun.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A run object that records everything the engine reports, for assertions.
class RecordingRun : public ConversionRun {
public:
    // Default settings are empty; the argument is moved into the base.
    explicit RecordingRun(ConversionSettings settings = {}) : ConversionRun(std::move(settings)) {}

    // One OnLog call, level and text as given.
    struct Line {
        LogLevel Level;
        std::string Text;
    };
    // The three OnProgress arguments, stored unchecked.
    struct Progress {
        float File;
        float Batch;
        bool Wait;
    };

    std::vector<Line> Lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Same order as Lines, levels dropped.
    std::vector<std::string> Texts() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& line : lines_)
            texts.push_back(line.Text);
        return texts;
    }
    std::vector<Progress> Reports() const
    {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    // Counts OnFinished calls; 0 until the first one.
    int Finished() const
    {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    // The terminal notices, in order: one per StartBatch.
    std::vector<BatchEnd> Ends() const
    {
        std::lock_guard lock(mutex_);
        return ends_;
    }
    std::vector<std::string> Titles() const
    {
        std::lock_guard lock(mutex_);
        return titles_;
    }
    std::vector<std::pair<std::string, std::string>> Fields() const
    {
        std::lock_guard lock(mutex_);
        return fields_;
    }
    std::vector<std::string> ErrorBoxes() const
    {
        std::lock_guard lock(mutex_);
        return errorBoxes_;
    }
    std::vector<std::string> Reasons() const
    {
        std::lock_guard lock(mutex_);
        return reasons_;
    }
    // The last period reported; 0 if OnLogTimer was never called.
    std::uint32_t LogTimerPeriod() const
    {
        std::lock_guard lock(mutex_);
        return logTimer_;
    }

protected:
    void OnLog(LogLevel level, const std::string& line) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, line});
    }
    void OnProgress(float file, float batch, bool wait) override
    {
        std::lock_guard lock(mutex_);
        progress_.push_back({file, batch, wait});
    }
    void OnFinished() override
    {
        std::lock_guard lock(mutex_);
        ++finished_;
    }
    void OnBatchEnded(BatchEnd end) override
    {
        std::lock_guard lock(mutex_);
        ends_.push_back(end);
    }
    void OnTitle(const std::string& title) override
    {
        std::lock_guard lock(mutex_);
        titles_.push_back(title);
    }
    void OnSourceAndDestination(const std::string& source, const std::string& destination) override
    {
        std::lock_guard lock(mutex_);
        fields_.emplace_back(source, destination);
    }
    void OnLogTimer(std::uint32_t period) override
    {
        std::lock_guard lock(mutex_);
        // Overwrites, so only the latest period is kept.
        logTimer_ = period;
    }
    void OnErrorBox(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        errorBoxes_.push_back(text);
    }
    void OnReason(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        reasons_.push_back(text);
    }

private:
    // mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::vector<Progress> progress_;
    std::vector<std::string> titles_;
    std::vector<std::pair<std::string, std::string>> fields_;
    std::vector<std::string> reasons_;
    std::vector<std::string> errorBoxes_;
    std::vector<BatchEnd> ends_;
    std::uint32_t logTimer_ = 0;
    int finished_ = 0;
};
