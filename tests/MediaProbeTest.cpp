#include "AudioFormat.h"
#include "EngineContext.h"
#include "MediaProbe.h"
#include "SourceFormat.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testaudio::ReadBytes;
using testaudio::TempDir;

// What libmpg123 says of a file without a single MPEG frame.
const std::string NoMpegData =
    "Trouble with mpg123: Failed to find valid MPEG data within limit on resync. (code 28)";

TEST(ExtensionTable, LooksUpTheLastExtensionIgnoringCase)
{
    struct Case {
        const char* name;
        const char* extension;
        std::uint8_t format;
    };
    const Case cases[] = {
        {"Song.Mp3", "MP3", Mp3},
        {"take1.WAV", "WAV", Wav},
        {"notes.txt", "TXT", 0},
        {"live.2024.wav", "WAV", Wav},
        {"song.mp3.txt", "TXT", 0},
        {"track", "TRACK", 0},   // no dot: the whole name shows as the type
        {"mp3", "MP3", 0},       // ... but is no extension, even when it spells one
        {"/music/wav", "WAV", 0},
        {"ends.", "", 0},
        {"/music/box.wav/readme", "README", 0}, // a dot in a folder is not the extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtensionTable::UpperExtension(c.name), c.extension);
        EXPECT_EQ(ExtensionTable::Instance().FormatOf(c.name), c.format);
    }
    EXPECT_EQ(ExtensionTable::Instance().Lookup("mp3"), 0) << "the table holds upper case only";
}

TEST(EntryTexts, FormatDurationChannelsAndRate)
{
    EXPECT_EQ(DurationText(0.4), "");
    EXPECT_EQ(DurationText(0.0), "");
    EXPECT_EQ(DurationText(std::nan("")), "");
    EXPECT_EQ(DurationText(1.0), "00:00:01");
    EXPECT_EQ(DurationText(2.0), "00:00:02");
    EXPECT_EQ(DurationText(3725.9), "01:02:05");
    EXPECT_EQ(DurationText(360000.0), "100:00:00");

    EXPECT_EQ(ChannelText(0), "");
    EXPECT_EQ(ChannelText(1), "1 (Mono)");
    EXPECT_EQ(ChannelText(2), "2 (Stereo)");
    EXPECT_EQ(ChannelText(6), "6");

    EXPECT_EQ(FrequencyText(48000), "48000 Hz");
    EXPECT_EQ(FrequencyText(0), "");

    AudioFileInfo info;
    EXPECT_EQ(TypeText("WAV", info), "WAV");
    info.Invalid = 1;
    EXPECT_EQ(TypeText("WAV", info), "Unknown");
}

class MediaProbe : public ::testing::Test {
protected:
    TempDir dir;
    EngineContext context;
};

struct WavCase {
    const char* name;
    int rate;
    int channels;
    std::int64_t frames;
    const char* durationText;
    const char* channelText;
};

TEST_F(MediaProbe, WavFilesGiveRateChannelsAndLength)
{
    const WavCase cases[] = {
        {"take1.WAV", 48000, 2, 96000, "00:00:02", "2 (Stereo)"},
        {"short.wav", 44100, 1, 17640, "", "1 (Mono)"}, // 0.4 s: valid, no duration text
        {"surround.wav", 8000, 6, 8000, "00:00:01", "6"},
    };
    for (const WavCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        testaudio::WriteWav(path, c.rate, c.channels, c.frames);
        AudioFileInfo info;
        EXPECT_EQ(ProbeFile(path, info, context), "");
        EXPECT_EQ(info.Invalid, 0);
        EXPECT_EQ(info.Format, Wav);
        EXPECT_EQ(info.SampleRate, static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(info.Channels, static_cast<std::uint32_t>(c.channels));
        EXPECT_EQ(info.SampleCount, c.frames * c.channels);
        EXPECT_DOUBLE_EQ(info.Duration, static_cast<double>(c.frames) / c.rate);
        EXPECT_EQ(DurationText(info.Duration), c.durationText);
        EXPECT_EQ(ChannelText(info.Channels), c.channelText);
    }
}

struct Mp3Case {
    const char* name;
    const char* lameOptions;
    int rate;
    int channels;
};

// The length libmpg123 gives must be what a player decodes: exact with the encoder's
// Info tag, and also without one (-t), where libmpg123 only guesses until scanned. The
// guess is furthest off for VBR.
TEST_F(MediaProbe, Mp3LengthIsWhatDecodingDelivers)
{
    const Mp3Case cases[] = {
        {"Song.Mp3", "-t -b 128", 44100, 2},
        {"tagged.mp3", "-b 128", 44100, 2},
        {"vbr-untagged.mp3", "-t -V 4", 44100, 2},
        {"vbr-tagged.mp3", "-V 4", 44100, 2},
        {"mono-untagged.mp3", "-t -m m -b 32", 22050, 1},
        {"free-format.mp3", "--freeformat -b 400", 44100, 2},
    };
    for (const Mp3Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = dir / c.name;
        // A sweep over 1.3 s: VBR frames vary in size, and the length is no frame multiple.
        testaudio::WriteMp3(mp3, c.rate, c.channels, c.rate * 13 / 10, testaudio::Signal::Sweep, c.lameOptions);
        const testaudio::SoundFile decoded = testaudio::DecodeMp3WithTool(mp3);

        AudioFileInfo info;
        EXPECT_EQ(ProbeFile(mp3, info, context), "");
        EXPECT_EQ(info.Invalid, 0);
        EXPECT_EQ(info.Format, Mp3);
        EXPECT_EQ(info.SampleRate, static_cast<std::uint32_t>(decoded.Rate));
        EXPECT_EQ(info.Channels, static_cast<std::uint32_t>(decoded.Channels));
        EXPECT_EQ(info.SampleCount, static_cast<std::int64_t>(decoded.Samples.size()));
        EXPECT_DOUBLE_EQ(info.Duration, static_cast<double>(decoded.Frames) / decoded.Rate);
    }
}

// LAME's Info tag gives the frame count without a scan, and may claim any: 2^32 - 1
// frames would make a batch's total so large that its progress stayed at 0 %. A claim
// beyond what the file can hold is counted instead, to within the frame the forged end
// leaves untrimmed.
TEST_F(MediaProbe, Mp3InfoTagClaimingMoreThanTheFileHoldsIsCounted)
{
    const std::string honest = dir / "honest.mp3";
    testaudio::WriteMp3(honest, 44100, 2, 44100, testaudio::Signal::Sweep, "-b 128");
    std::string bytes = ReadBytes(honest);
    const std::size_t tag = bytes.find("Info");
    ASSERT_NE(tag, std::string::npos);
    ASSERT_EQ(bytes[tag + 7] & 1, 1) << "the tag holds a frame count";
    bytes.replace(tag + 8, 4, "\xff\xff\xff\xff");
    const std::string forged = dir / "forged.mp3";
    testaudio::WriteBytes(forged, bytes);

    AudioFileInfo info;
    EXPECT_EQ(ProbeFile(forged, info, context), "");
    EXPECT_EQ(info.Invalid, 0);
    const std::int64_t decoded = testaudio::DecodeMp3WithTool(forged).Frames;
    EXPECT_NEAR(static_cast<double>(info.SampleCount) / 2, static_cast<double>(decoded), 1152);
    EXPECT_NEAR(info.Duration, static_cast<double>(decoded) / 44100, 1152.0 / 44100);
}

// Opens the writing end of a pipe when a probe still waits on it after a while, so a
// probe that blocks fails the test instead of hanging it.
class PipeRescue {
public:
    explicit PipeRescue(std::string path)
        : thread_([this, path = std::move(path)] {
              std::unique_lock lock(mutex_);
              if (done_.wait_for(lock, std::chrono::seconds(5), [this] { return finished_; }))
                  return;
              const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) {
                  rescued_ = true;
                  ::close(fd);
              }
          })
    {
    }
    // True when the probe had to be released.
    bool Finish()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
        return rescued_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool rescued_ = false;
    std::thread thread_;
};

enum class Make { Missing, Pipe, Folder, Bytes, Text };

struct HostileCase {
    const char* name;
    Make make;
    std::string bytes;
    std::string message; // "%s" stands for the path
};

TEST_F(MediaProbe, HostileFilesAreInvalidAndNeverBlock)
{
    const std::string wav = dir / "source.wav";
    testaudio::WriteWav(wav, 44100, 2, 4410);
    const std::string couldNotOpen = "Error : could not open file : %s";
    // A 10-byte ID3v2 header claiming a tag of 256 MB, then a few bytes.
    const std::string hugeTag = std::string("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10) + "abcdef";

    const HostileCase cases[] = {
        {"gone.wav", Make::Missing, "", ""},
        {"y.wav", Make::Pipe, "", ""},
        {"y.mp3", Make::Pipe, "", ""},
        {"x.wav", Make::Folder, "", ""},
        {"x.mp3", Make::Folder, "", ""},
        {"empty.wav", Make::Bytes, "", couldNotOpen},
        {"empty.mp3", Make::Bytes, "", NoMpegData},
        {"noise.wav", Make::Bytes, testaudio::RandomBytes(65536), couldNotOpen},
        {"noise.mp3", Make::Bytes, testaudio::RandomBytes(65536), NoMpegData},
        {"header.wav", Make::Bytes, ReadBytes(wav).substr(0, 20), couldNotOpen},
        {"tag.mp3", Make::Bytes, hugeTag, NoMpegData},
        {"silence.wav", Make::Bytes, ReadBytes(wav).substr(0, 44), ""}, // a whole header and no frames
        {"notes.txt", Make::Text, "a line\n", ""},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        switch (c.make) {
        case Make::Missing:
            break;
        case Make::Pipe:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Make::Folder:
            std::filesystem::create_directory(path);
            break;
        case Make::Bytes:
        case Make::Text:
            testaudio::WriteBytes(path, c.bytes);
            break;
        }
        AudioFileInfo info;
        info.SampleCount = 12345; // left over from an earlier probe
        PipeRescue rescue(path);
        ::testing::internal::CaptureStderr();
        const std::string message = ProbeFile(path, info, context);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(rescue.Finish()) << "the probe blocked";

        std::string expected = c.message;
        if (const std::size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, path);
        EXPECT_EQ(message, expected);
        EXPECT_EQ(info.Invalid, 1);
        EXPECT_EQ(info.Format, ExtensionTable::Instance().FormatOf(c.name));
        EXPECT_EQ(info.SampleCount, 0);
        EXPECT_EQ(printed, "") << "libraries must not write to stderr";
    }
}

// libmpg123 takes bytes that look like a frame header for a stream and decodes PCM as a
// fraction of a second of noise or silence. Samples without a container are no MPEG
// stream: a header that is not followed by frames of its stream is refused.
TEST_F(MediaProbe, Mp3ThatIsNoMpegStreamIsRefusedWithTheReason)
{
    // 3.5 s of 8 kHz mono at speaking level: quiet samples are full of bytes 0xFF and 0x00,
    // the stuff false frame headers are made of.
    const auto rawBytes = [&](testaudio::Signal signal) {
        auto samples = testaudio::Generate(signal, 8000, 1, 28000);
        for (double& sample : samples)
            sample *= 0.2;
        const std::string raw = dir / "samples.raw";
        testaudio::WriteSoundFile(raw, SF_FORMAT_RAW | SF_FORMAT_PCM_16, 8000, 1, samples);
        return ReadBytes(raw);
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"pcm-noise.mp3", rawBytes(testaudio::Signal::Noise), "a stray MPEG frame header at byte "},
        {"pcm-tone.mp3", rawBytes(testaudio::Signal::Sine), "a pattern repeating from byte "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        testaudio::WriteBytes(path, c.bytes);
        AudioFileInfo info;
        const std::string message = ProbeFile(path, info, context);
        EXPECT_EQ(message.substr(0, message.find(c.reason) + c.reason.size()), "Trouble with mpg123: " + c.reason);
        EXPECT_EQ(info.Invalid, 1);
        EXPECT_EQ(info.SampleCount, 0);
    }
}

// Where the name does not tell the truth, the content decides: each file is probed by
// the library of what it holds and shows that in the Type column. A name ending .mp3
// stays libmpg123's, which names what the file holds instead.
TEST_F(MediaProbe, ContentDecidesWhereTheNameDoesNot)
{
    const auto speech = testaudio::Generate(testaudio::Signal::Noise, 8000, 1, 28000);
    const struct {
        const char* name;
        int format; // of libsndfile
        std::uint8_t content;
        const char* type;
        SourceDecoder decoder;
    } cases[] = {
        {"flac.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, FlacSource, "FLAC", SourceDecoder::SndFile},
        {"vorbis.m4a", SF_FORMAT_OGG | SF_FORMAT_VORBIS, OggSource, "OGG", SourceDecoder::SndFile},
        {"aiff.wav", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, AiffSource, "AIFF", SourceDecoder::SndFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        testaudio::WriteSoundFile(path, c.format, 8000, 1, speech);
        AudioFileInfo info;
        EXPECT_EQ(ProbeFile(path, info, context), "");
        EXPECT_EQ(info.Invalid, 0);
        EXPECT_EQ(info.Format, c.content);
        EXPECT_EQ(info.Decoder, static_cast<std::uint8_t>(c.decoder));
        EXPECT_EQ(info.SampleCount, 28000);
        EXPECT_EQ(TypeText(ExtensionTable::UpperExtension(c.name), info), c.type);
    }
    // An MP3 named .wav is read by libmpg123, as MP3.
    const std::string mp3 = dir / "mp3.wav";
    testaudio::WriteMp3(mp3, 44100, 2, 44100, testaudio::Signal::Sine, "-b 128");
    AudioFileInfo info;
    EXPECT_EQ(ProbeFile(mp3, info, context), "");
    EXPECT_EQ(info.Format, Mp3Source);
    EXPECT_EQ(info.Decoder, static_cast<std::uint8_t>(SourceDecoder::Mpg123));

    const struct {
        const char* name;
        int format;
        const char* message;
    } mp3Names[] = {
        {"speech-wav.mp3", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "Trouble with mpg123: RIFF (WAV) data, not an MPEG audio stream"},
        {"flac.mp3", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "Trouble with mpg123: FLAC data, not an MPEG audio stream"},
    };
    for (const auto& c : mp3Names) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        testaudio::WriteSoundFile(path, c.format, 8000, 1, speech);
        AudioFileInfo refused;
        EXPECT_EQ(ProbeFile(path, refused, context), c.message);
        EXPECT_EQ(refused.Invalid, 1);
        EXPECT_EQ(TypeText(ExtensionTable::UpperExtension(c.name), refused), "Unknown");
    }
}

// libsndfile opens streams whose length it cannot tell (an Ogg Vorbis stream cut short,
// a FLAC stream written to a pipe) and reports the largest count there is: no length.
// FFmpeg counts their frames instead, and decodes them; the count is the one the ffmpeg
// tool decodes.
TEST_F(MediaProbe, StreamsOfUnknownLengthAreCountedByFFmpeg)
{
    const std::string ogg = dir / "whole.ogg";
    testaudio::WriteSoundFile(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 2,
                              testaudio::Generate(testaudio::Signal::Sweep, 8000, 2, 80000));
    const std::string cutOgg = dir / "cut-ogg.wav";
    testaudio::WriteBytes(cutOgg, ReadBytes(ogg).substr(0, std::filesystem::file_size(ogg) * 9 / 10));
    const std::string pipedFlac = dir / "piped-flac.wav";
    ASSERT_EQ(testaudio::Run("ffmpeg -v error -f lavfi -i sine=duration=0.5:sample_rate=8000 -f flac - > "
                             + testaudio::Quote(pipedFlac)), 0);

    const std::pair<std::string, std::uint32_t> cases[] = {{cutOgg, 2}, {pipedFlac, 1}};
    for (const auto& [path, channels] : cases) {
        SCOPED_TRACE(path);
        AudioFileInfo info;
        EXPECT_EQ(ProbeFile(path, info, context), "");
        EXPECT_EQ(info.Channels, channels);
        EXPECT_EQ(info.SampleRate, 8000u);
        EXPECT_EQ(info.Decoder, static_cast<std::uint8_t>(SourceDecoder::FFmpeg));
        EXPECT_EQ(info.SampleCount, static_cast<std::int64_t>(channels) * testaudio::FramesDecodedByTool(path));
        EXPECT_EQ(info.Invalid, 0);
    }
}

// libmpg123 keeps the last error on the handle (scanning a good file to its end leaves a
// read error there): an MP3 failing without a new error must not show that text.
TEST_F(MediaProbe, Mp3MessageIsNotLeftOverFromTheFileBefore)
{
    const std::string untagged = dir / "untagged.mp3";
    const std::string empty = dir / "empty.mp3";
    testaudio::WriteMp3(untagged, 44100, 2, 44100, testaudio::Signal::Sine, "-t -b 128");
    testaudio::WriteBytes(empty, "");
    AudioFileInfo info;
    EXPECT_EQ(ProbeFile(untagged, info, context), "");
    EXPECT_EQ(ProbeFile(empty, info, context), NoMpegData);
}

TEST_F(MediaProbe, UnreadableFileIsInvalidWithoutMessage)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files without permission; the missing file covers this";
    const std::string path = dir / "locked.wav";
    testaudio::WriteWav(path, 44100, 1, 4410);
    ::chmod(path.c_str(), 0);
    AudioFileInfo info;
    EXPECT_EQ(ProbeFile(path, info, context), "");
    EXPECT_EQ(info.Invalid, 1);
}

TEST_F(MediaProbe, EntryFromPathCarriesSizeTypeAndProbe)
{
    const std::string notes = dir / "notes.txt";
    testaudio::WriteBytes(notes, std::string(1572864, 'x'));
    const FileEntry text = ProbeEntry(notes, context);
    EXPECT_EQ(text.Folder, dir.Path().string() + "/");
    EXPECT_EQ(text.Name, "notes.txt");
    EXPECT_EQ(text.Extension, "TXT");
    EXPECT_DOUBLE_EQ(text.Info.SizeMB, 1.5);
    EXPECT_EQ(text.Info.Format, 0);
    EXPECT_EQ(text.Info.Invalid, 1);
    EXPECT_EQ(text.Message, "");
    EXPECT_EQ(TypeText(text.Extension, text.Info), "Unknown");

    const std::string wav = dir / "take1.WAV";
    testaudio::WriteWav(wav, 48000, 2, 96000);
    const FileEntry sound = ProbeEntry(wav, context);
    EXPECT_EQ(sound.Name, "take1.WAV");
    EXPECT_EQ(sound.Info.Invalid, 0);
    EXPECT_DOUBLE_EQ(sound.Info.SizeMB, SizeInMB(std::filesystem::file_size(wav)));
    EXPECT_EQ(sound.Info.SampleCount, 192000);
    EXPECT_EQ(TypeText(sound.Extension, sound.Info), "WAV");
}

} // namespace
