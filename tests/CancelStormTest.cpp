#include "BatchHarness.h"
#include "StageJob.h"
#include "Tick.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <random>
#include <thread>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(tasks);
    }
    return count;
}

enum class Moment { Decoding, FullRings, Encoding, WhilePaused };

const char* Describe(Moment moment)
{
    switch (moment) {
    case Moment::Decoding: return "while decoding";
    case Moment::FullRings: return "while the chain waits on full rings";
    case Moment::Encoding: return "while encoding";
    case Moment::WhilePaused: return "while paused";
    }
    return "";
}

// A hundred conversions, each cancelled at a random moment of a random kind. Every one
// must end within the bounded waits with all its threads gone, and leave a valid file
// that holds exactly what the writer counted.
TEST(CancelStorm, HundredCancelsAtRandomMomentsEndCleanly)
{
    TempDir dir;
    const std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();
    constexpr int rate = 44100;
    constexpr std::int64_t frames = 30LL * rate;
    const std::string wav = dir / "storm.wav";
    WriteWav(wav, rate, 2, frames, Signal::Sweep);
    const std::string mp3 = dir / "storm.mp3";
    EncodeMp3WithTool(wav, mp3, "-b 128");
    AudioFileInfo mp3Info = WavEntry(rate, 2, DecodeMp3WithTool(mp3).Frames);
    mp3Info.Format = 2;

    std::mt19937 random(20261212);
    // Sanitizer runtimes start a helper thread of their own with the first thread.
    std::thread([] {}).join();
    const int threadsBefore = ThreadCount();
    for (int round = 0; round < 100; ++round) {
        const auto moment = static_cast<Moment>(random() % 4);
        const bool toMp3 = random() % 2 == 0;
        const bool fromMp3 = random() % 3 == 0;
        const std::uint32_t delay = random() % 40;
        const int streams = toMp3 && random() % 2 ? 3 : 1; // 30 s make segments to encode at once
        SCOPED_TRACE("round " + std::to_string(round) + ": cancel " + Describe(moment) + " after "
                     + std::to_string(delay) + " ms, " + (fromMp3 ? "MP3" : "WAV") + " to "
                     + (toMp3 ? "MP3 with " + std::to_string(streams) + " encoder streams" : "WAV"));

        ConversionSettings settings;
        settings.OutputFormat = toMp3 ? 2 : 1;
        settings.DesDir = dir / ("out" + std::to_string(round) + "/");
        settings.WavFreq = settings.Mp3Freq = random() % 2 ? 0 : 5; // 22050 Hz adds "rate"
        settings.EncoderThreads = streams;
        auto run = NewRun(settings);
        Queue(*run, fromMp3 ? mp3 : wav, fromMp3 ? mp3Info : WavEntry(rate, 2, frames));
        EXPECT_TRUE(StartBatch(run, context));

        switch (moment) {
        case Moment::Decoding:
            Sleep(delay);
            break;
        case Moment::FullRings:
            run->Paused.Set();
            Sleep(200 + delay); // long enough for both rings to fill
            break;
        case Moment::Encoding:
            WaitUntil([&] { return run->FileDone.load() > 0; });
            Sleep(delay);
            break;
        case Moment::WhilePaused:
            WaitUntil([&] { return run->FileDone.load() > 0; });
            run->Paused.Set();
            Sleep(delay);
            break;
        }
        run->Running.Clear();

        // Cancel gives each thread a bounded time: nothing may need more.
        ASSERT_TRUE(run->BatchThread.WaitFor(15000)) << "batch thread still running";
        EXPECT_FALSE(run->EffectsThread.Alive());
        EXPECT_FALSE(run->EncoderThread.Alive());
        const auto texts = run->Texts();
        const std::string out = settings.DesDir + (toMp3 ? "storm.mp3" : "storm.wav");
        if (texts.empty()) {
            // Cancelled before the first file began: nothing was started or written.
            EXPECT_FALSE(fs::exists(out));
            EXPECT_EQ(run->Finished(), 0);
            continue;
        }
        // A cancel that came after the last block was written may still end as OK.
        EXPECT_TRUE(texts.back() == "Converting status: ERROR." || texts.back() == "Converting status: OK.")
            << LogOf(*run);
        // A cancel between that status line and the batch's end still withholds the
        // finished message, so OK allows either; ERROR never has one.
        EXPECT_LE(run->Finished(), texts.back() == "Converting status: OK." ? 1 : 0);

        ASSERT_TRUE(fs::exists(out)) << LogOf(*run);
        const SoundFile written = toMp3 ? DecodeMp3WithTool(out) : ReadSoundFile(out);
        const auto channels = static_cast<std::uint64_t>(run->Tasks[0].OutputChannels);
        if (toMp3)
            // The encoder's final bytes flush what it still held, whole frames of 1152.
            EXPECT_LE(static_cast<std::uint64_t>(written.Frames) * channels,
                      run->FileDone.load() + 1152 * channels);
        else
            EXPECT_EQ(static_cast<std::uint64_t>(written.Frames) * channels, run->FileDone.load());
        fs::remove_all(settings.DesDir);
    }
    EXPECT_EQ(ThreadCount(), threadsBefore) << "a thread outlived its batch";
}

} // namespace
