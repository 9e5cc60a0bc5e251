#pragma once

#include "BatchRun.h"
#include "ConversionTask.h"
#include "EngineContext.h"
#include "RecordingRun.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testaudio {

// Builds the entry record a probe would give for a generated WAV file.
inline AudioFileInfo WavEntry(int rate, int channels, std::int64_t frames)
{
    AudioFileInfo info;
    info.Format = 1;
    info.SampleRate = static_cast<std::uint32_t>(rate);
    info.Channels = static_cast<std::uint32_t>(channels);
    info.SampleCount = frames * channels;
    info.Duration = static_cast<double>(frames) / rate;
    return info;
}

// Splits a full path into the folder (with its '/') and the name, as the file list does.
inline std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

inline std::shared_ptr<RecordingRun> NewRun(const ConversionSettings& settings)
{
    auto run = std::make_shared<RecordingRun>(settings);
    run->BatchStartDelay = 0;
    return run;
}

inline void Queue(ConversionRun& run, const std::string& path, const AudioFileInfo& info)
{
    const auto [folder, name] = SplitPath(path);
    BuildTask(run, folder, name, info);
}

// The whole log, one line each, for failure messages.
inline std::string LogOf(const RecordingRun& run)
{
    std::string text;
    for (const auto& line : run.Texts())
        text += line + "\n";
    return text;
}

// Runs the batch on its own thread and waits for it; fails the test when it hangs, after
// cancelling it so that its threads end before the test's files and context go.
inline void RunToEnd(const std::shared_ptr<RecordingRun>& run, const std::shared_ptr<EngineContext>& context,
                     std::uint32_t limitMilliseconds = 60000)
{
    ASSERT_TRUE(StartBatch(run, context));
    if (run->BatchThread.WaitFor(limitMilliseconds))
        return;
    run->Cancel();
    const bool ended = run->BatchThread.WaitFor(limitMilliseconds);
    FAIL() << "batch did not end" << (ended ? " until cancelled" : ", not even when cancelled");
}

} // namespace testaudio
