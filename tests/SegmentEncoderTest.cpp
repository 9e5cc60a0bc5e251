/*
 * Tests segmented MP3 encoding, where EncodeMp3 with several encoder streams cuts a file at seams
 * into segments and joins their output, against the single-encoder path. Each test feeds samples
 * through a RingFeeder thread into EncodeMp3, then inspects the file and the RecordingRun's lines,
 * progress reports and counters. The join test encodes the same input with one stream and with
 * three across rates, channel counts, bitrate settings and sounds, and compares bytes, external
 * decoder output, durations and the Info tag. Other tests check PlanSegments' layout rules, and
 * that pause, cancel, write errors and encoder library failures end as with one encoder.
 */
#include "AudioFormat.h"
#include "Mp3Bitrates.h"
#include "Mp3Writer.h"
#include "RecordingRun.h"
#include "RingFeeder.h"
#include "SegmentEncoder.h"
#include "StageJob.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>

namespace {

using testaudio::ReadBytes;
using testaudio::TempDir;

// TransientOnASeam puts a loud burst starting exactly at the first seam.
enum class Sound { Tone, Noise, TransientOnASeam };

struct JoinCase {
    std::uint32_t Rate;
    int Channels;
    std::int16_t LameBits;
    Sound Kind;
};

void PrintTo(const JoinCase& c, std::ostream* out)
{
    // Indexed by Sound's value, so the order must match the enum; the printed form names each case
    // in gtest output.
    static const char* const kinds[] = {"tone", "noise", "transient on a seam"};
    *out << c.Rate << " Hz " << c.Channels << " ch LameBits " << c.LameBits << " "
         << kinds[static_cast<int>(c.Kind)];
}

std::uint32_t KbpsAt(std::uint32_t rate, std::int16_t lameBits)
{
    const std::uint32_t requested = TableBitrate(lameBits);
    const std::uint32_t nearest = mp3bitrates::Nearest(rate, requested);
    // When Nearest gives 0, the requested table bitrate is used as it is.
    return nearest == 0 ? requested : nearest;
}

// Frame boundaries (in samples per channel) where the file's segments meet.
std::vector<std::int64_t> Seams(const SegmentLayout& layout, std::int64_t frames)
{
    std::vector<std::int64_t> seams;
    const std::int64_t frame = layout.FrameSamples;
    for (std::int64_t k = 1;; ++k) {
        // Seam k lies after the warm-up and k bodies, in frames times frame samples: with WarmUp
        // 2, BodyFrames 196 and 1152-sample frames the seams are at 198 * 1152 = 228096 and 394 *
        // 1152 = 453888.
        const std::int64_t seam = (k * layout.BodyFrames + layout.WarmUp) * frame;
        // A seam at or past the end of the input is not a seam, so the list ends there.
        if (seam >= frames)
            return seams;
        seams.push_back(seam);
    }
}

struct TagFields {
    std::uint32_t Frames = 0, Bytes = 0;
    int Delay = 0, Padding = 0;
};

// The LAME Info tag of a file whose first frame holds one.
TagFields ReadTag(const std::string& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // MPEG version bits of 3 mean MPEG-1; channel mode 3 on the next line means mono.
    const bool mpeg1 = (b[1] >> 3 & 3) == 3;
    const bool mono = b[3] >> 6 == 3;
    // The side information after the 4-byte header is 32 or 17 bytes for MPEG-1 stereo or mono and
    // 17 or 9 for the lower versions; the tag starts after it.
    const std::size_t at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    const auto be32 = [&](std::size_t i) {
        return std::uint32_t{b[i]} << 24 | std::uint32_t{b[i + 1]} << 16 | std::uint32_t{b[i + 2]} << 8 | b[i + 3];
    };
    TagFields tag;
    // After the 4-byte tag name and 4 flag bytes come the big-endian frame count and byte count.
    tag.Frames = be32(at + 8);
    tag.Bytes = be32(at + 12);
    // Encoder delay and padding are two 12-bit values packed into three bytes at offset 141.
    tag.Delay = b[at + 141] << 4 | b[at + 142] >> 4;
    tag.Padding = (b[at + 142] & 0x0F) << 8 | b[at + 143];
    return tag;
}

// Root mean square of a - b over samples [from, to) of both, per sample.
double RmsDifference(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b, std::size_t from,
                     std::size_t to)
{
    double sum = 0;
    // The range is clipped to the shorter vector; an empty range gives 0 rather than dividing by
    // zero.
    to = std::min({to, a.size(), b.size()});
    for (std::size_t i = from; i < to; ++i) {
        // Dividing by 2^31 makes the result relative to full scale.
        const double d = (static_cast<double>(a[i]) - b[i]) / 2147483648.0;
        sum += d * d;
    }
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

std::string ToolErrors(const std::string& command)
{
    std::string output;
    // Stderr is merged into the capture, so any diagnostic from the tool makes the result
    // non-empty.
    testaudio::Run(command + " 2>&1", &output);
    return output;
}

class SegmentedMp3 : public ::testing::Test {
protected:
    // Some tests set an encoder library path; resetting it keeps it from carrying into the next
    // test.
    void TearDown() override { SetEncoderLibraryPath(""); }

    // Encodes the samples through EncodeMp3 with the given number of encoder streams,
    // while a feeder thread plays the effects stage.
    int Encode(int threads, std::uint32_t rate, int channels, std::int16_t lameBits,
               const std::vector<std::int32_t>& samples, const std::string& dest,
               std::size_t stopAfter = SIZE_MAX, std::function<void()> atStop = {})
    {
        ConversionSettings settings;
        settings.LameBits = lameBits;
        settings.EncoderThreads = threads;
        FileJob job = testaudio::Mp3Job(run, settings, rate, channels, dest, samples.size());
        // The writer creates no file over an existing one: a device is handed over open,
        // as the batch thread hands over the file it created.
        if (dest.starts_with("/dev/"))
            job.OutputFile = UniqueFd(::open(dest.c_str(), O_RDWR | O_CLOEXEC));
        else
            std::filesystem::remove(dest);
        // stopAfter limits how many samples are fed, and atStop runs at that point; the tests use
        // it to pause or cancel mid-file.
        testaudio::RingFeeder feeder(job, samples, stopAfter, std::move(atStop));
        const int result = EncodeMp3(job);
        // Joined after EncodeMp3 returns, so anything atStop recorded is complete before it is
        // checked.
        feeder.Join();
        return result;
    }

    TempDir dir;
    std::shared_ptr<RecordingRun> run;
};

class SegmentedMp3Joins : public SegmentedMp3, public ::testing::WithParamInterface<JoinCase> {};

// Segments joined give the single encoder's stream: same frames, same length, a tag that
// describes the whole, and around every seam nothing a listener could tell apart.
TEST_P(SegmentedMp3Joins, LikeTheSingleEncoder)
{
    const JoinCase& c = GetParam();
    // Two whole segments of the shortest kind and a part of a third.
    const std::uint32_t frameSamples = c.Rate >= 32000 ? 1152 : 576;
    // The extra 333 samples leave a partial last frame, so padding is involved.
    const std::int64_t frames = 450 * std::int64_t{frameSamples} + 333;
    const std::optional<SegmentLayout> cut =
        PlanSegments(c.Rate, static_cast<std::uint32_t>(c.Channels), KbpsAt(c.Rate, c.LameBits),
                     frameSamples * static_cast<std::uint32_t>(c.Channels), 3, static_cast<std::uint64_t>(frames * c.Channels));
    ASSERT_TRUE(cut);
    const SegmentLayout& layout = *cut;
    const std::vector<std::int64_t> seams = Seams(layout, frames);
    // The layout must give exactly two seams inside the file, as planned above.
    ASSERT_EQ(seams.size(), 2u);

    std::vector<double> sound = testaudio::Generate(c.Kind == Sound::Noise ? testaudio::Signal::Noise
                                                                          : testaudio::Signal::Sine,
                                                    static_cast<int>(c.Rate), c.Channels, frames);
    if (c.Kind == Sound::TransientOnASeam) {
        // Quiet, then a full-scale burst from the first sample of a segment on.
        for (auto& v : sound)
            v *= 0.01;
        // Interleaved index of the first sample of the second segment.
        const std::size_t at = static_cast<std::size_t>(seams[0]) * static_cast<std::size_t>(c.Channels);
        for (std::size_t i = at; i < at + 300 * static_cast<std::size_t>(c.Channels); ++i)
            sound[i] = (i / static_cast<std::size_t>(c.Channels)) % 8 < 4 ? 0.95 : -0.95;
    }
    const std::vector<std::int32_t> source = testaudio::Masked(testaudio::FullScale(sound));

    const std::string single = dir / "single.mp3";
    const std::string joined = dir / "joined.mp3";
    // Encode returns 1 on success and 0 on failure, as the library cases below show.
    ASSERT_EQ(Encode(1, c.Rate, c.Channels, c.LameBits, source, single), 1);
    ASSERT_EQ(Encode(3, c.Rate, c.Channels, c.LameBits, source, joined), 1);
    // One log line is expected exactly when the requested bitrate is unavailable at this rate and
    // the nearest one is used instead.
    EXPECT_EQ(run->Lines().size(), KbpsAt(c.Rate, c.LameBits) == TableBitrate(c.LameBits) ? 0u : 1u);
    // FileDone counts interleaved samples, so it must reach the whole input.
    EXPECT_EQ(run->FileDone, source.size());
    ASSERT_FALSE(run->Reports().empty());
    EXPECT_FLOAT_EQ(run->Reports().back().File, 100.0f);

    for (const std::string& path : {single, joined}) {
        // Both external decoders must read each file without any diagnostic.
        EXPECT_EQ(ToolErrors("ffmpeg -v error -i " + testaudio::Quote(path) + " -f null -"), "") << path;
        EXPECT_EQ(ToolErrors("mpg123 -q -t " + testaudio::Quote(path)), "") << path;
    }
    const std::string singleBytes = ReadBytes(single);
    const std::string joinedBytes = ReadBytes(joined);
    EXPECT_EQ(joinedBytes.size(), singleBytes.size());
    auto singleProbe = testaudio::ProbeWithTool(single);
    auto joinedProbe = testaudio::ProbeWithTool(joined);
    EXPECT_EQ(joinedProbe["duration_ts"], singleProbe["duration_ts"]);

    const auto singleSound = testaudio::DecodeMp3WithTool(single);
    const auto joinedSound = testaudio::DecodeMp3WithTool(joined);
    // Only layouts with a tag frame are checked against the tag; the 44.1 kHz mono case at
    // LameBits 5 has none.
    if (layout.TagFrame) {
        const TagFields tag = ReadTag(joinedBytes);
        EXPECT_EQ(tag.Bytes, joinedBytes.size());
        // Frames times frame samples, minus delay and padding, is the length a gapless player
        // plays, which must equal the input.
        const std::int64_t fromTag = std::int64_t{tag.Frames} * layout.FrameSamples - tag.Delay - tag.Padding;
        EXPECT_EQ(fromTag, frames);
        EXPECT_EQ(joinedSound.Frames, frames);
    }
    ASSERT_EQ(joinedSound.Frames, singleSound.Frames);

    // mpg123 decodes to 16 bits: compare in that resolution.
    const std::vector<std::int32_t> source16 = [&] {
        std::vector<std::int32_t> out(source.size());
        for (std::size_t i = 0; i < source.size(); ++i)
            out[i] = source[i] & ~0xFFFF;
        return out;
    }();
    for (const std::int64_t seam : seams) {
        SCOPED_TRACE("seam at " + std::to_string(seam));
        // Two frames either side of the seam, in interleaved samples.
        const std::size_t from = static_cast<std::size_t>((seam - 2 * layout.FrameSamples) * c.Channels);
        const std::size_t to = static_cast<std::size_t>((seam + 2 * layout.FrameSamples) * c.Channels);
        const double fromSingle = RmsDifference(joinedSound.Samples, singleSound.Samples, from, to);
        const double codecError = RmsDifference(singleSound.Samples, source16, from, to);
        // Near each seam the joined file must be closer to the single encoder's output than that
        // output is to the source.
        EXPECT_LT(fromSingle, codecError);
    }
    EXPECT_TRUE(joinedBytes == singleBytes) << "the joined stream is the single encoder's, byte for byte";
}

INSTANTIATE_TEST_SUITE_P(
    RatesChannelsSounds, SegmentedMp3Joins,
    ::testing::Values(JoinCase{8000, 1, 11, Sound::Tone}, JoinCase{11025, 2, 7, Sound::Noise},
                      JoinCase{12000, 1, 4, Sound::TransientOnASeam}, JoinCase{16000, 2, 12, Sound::Tone},
                      JoinCase{22050, 1, 11, Sound::Noise}, JoinCase{24000, 2, 13, Sound::TransientOnASeam},
                      JoinCase{32000, 1, 16, Sound::Tone}, JoinCase{44100, 2, 11, Sound::TransientOnASeam},
                      JoinCase{44100, 1, 5, Sound::Noise}, // no room for a tag
                      JoinCase{48000, 2, 11, Sound::Noise}));

TEST(SegmentLayout, CutsWhereItPaysAndWithinItsMemory)
{
    const std::uint32_t stereo = 2 * 1152;
    // Ten minutes of 44.1 kHz stereo, counted in interleaved samples.
    const std::uint64_t tenMinutes = 600ull * 44100 * 2;
    // 128 kbit/s at 44.1 kHz pads again every 49 frames; 48 kHz never pads.
    for (const std::uint64_t frames : {402ull, 1000ull, 5000ull, 600ull * 44100 / 1152}) {
        const auto layout = PlanSegments(44100, 2, 128, stereo, 2, frames * stereo);
        ASSERT_TRUE(layout) << frames;
        // For every file length the body is a whole number of 49-frame padding cycles.
        EXPECT_EQ(layout->BodyFrames % 49, 0u) << frames;
    }
    EXPECT_FALSE(PlanSegments(44100, 2, 128, stereo, 2, 401ull * stereo)) << "two segments of 196 need 402 frames";
    EXPECT_EQ(PlanSegments(48000, 2, 128, stereo, 2, 394ull * stereo)->BodyFrames, 192u);
    EXPECT_FALSE(PlanSegments(44100, 2, 128, stereo, 1, tenMinutes)) << "one worker is the single encoder";
    EXPECT_GE(PlanSegments(44100, 2, 128, stereo, 2, tenMinutes)->BodyFrames, 600u) << "few warm-ups on long files";
    for (const int workers : {2, 4, 8}) {
        const auto layout = PlanSegments(44100, 2, 128, stereo, workers, tenMinutes);
        ASSERT_TRUE(layout);
        // One segment's samples for each worker plus two more must fit in 24 MiB.
        EXPECT_LE(layout->SegmentSamples() * sizeof(std::int32_t) * static_cast<std::size_t>(workers + 2), 24u << 20)
            << workers << " workers";
    }
}

// A sweep of the given number of frames (per channel).
std::vector<std::int32_t> Sweep(std::int64_t frames, std::uint32_t rate = 44100, int channels = 2)
{
    return testaudio::Masked(testaudio::FullScale(
        testaudio::Generate(testaudio::Signal::Sweep, static_cast<int>(rate), channels, frames)));
}

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // RUSAGE_SELF covers every thread of the process, so time spent in workers counts too.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// While paused, no stream encodes and nothing reaches the file; after the pause the file
// is the one the single encoder writes.
TEST_F(SegmentedMp3, PauseHoldsEveryStream)
{
    const auto input = Sweep(2500 * 1152); // six segments for three workers
    const std::string single = dir / "single.mp3";
    const std::string joined = dir / "joined.mp3";
    std::uint64_t doneBefore = 0, doneAfter = 0;
    std::uintmax_t sizeBefore = 0, sizeAfter = 0;
    double cpu = 0;
    // Two thirds of the interleaved samples.
    const std::size_t pauseAt = input.size() * 2 / 3;
    // Feeding ends at two thirds, where the ring is full and segments are being encoded.
    ASSERT_EQ(Encode(3, 44100, 2, 11, input, joined, pauseAt, [&] {
                  run->Paused.Set();
                  Sleep(100); // the chunks being encoded end
                  doneBefore = run->FileDone;
                  sizeBefore = std::filesystem::file_size(joined);
                  // CPU used over the 500 ms pause; near zero means no stream is encoding.
                  cpu = CpuSeconds();
                  Sleep(500);
                  cpu = CpuSeconds() - cpu;
                  doneAfter = run->FileDone;
                  sizeAfter = std::filesystem::file_size(joined);
                  run->Paused.Clear();
              }),
              1);
    EXPECT_EQ(doneAfter, doneBefore);
    EXPECT_EQ(sizeAfter, sizeBefore);
    // Samples still unwritten when paused show the pause fell mid-encode.
    EXPECT_LT(doneBefore, pauseAt) << "the pause came while segments were in flight";
    EXPECT_LT(cpu, 0.1) << "encoding goes on while paused";
    // After resuming, everything fed up to the stop is written.
    EXPECT_EQ(run->FileDone, pauseAt);

    // The reference is the single encoder on exactly the samples that were fed.
    ASSERT_EQ(Encode(1, 44100, 2, 11, std::vector<std::int32_t>(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(pauseAt)), single), 1);
    EXPECT_TRUE(ReadBytes(joined) == ReadBytes(single));
}

// Cancel ends the file as the single encoder does: everything taken is encoded, flushed
// and tagged, so a player gets exactly the samples counted.
TEST_F(SegmentedMp3, CancelFinishesEverythingTaken)
{
    const auto input = Sweep(1600 * 1152);
    const std::string path = dir / "out.mp3";
    // Clearing Running at the half-way point is the cancel.
    const int result = Encode(3, 44100, 2, 11, input, path, input.size() / 2, [&] { run->Running.Clear(); });

    EXPECT_EQ(result, 1);
    EXPECT_TRUE(run->Lines().empty());
    const std::uint64_t written = run->FileDone;
    EXPECT_GT(written, 0u);
    // No more than was fed can have been written.
    EXPECT_LE(written, input.size() / 2);
    EXPECT_TRUE(testaudio::HasInfoTag(ReadBytes(path)));
    // For stereo, decoded frames must equal written samples over 2.
    EXPECT_EQ(testaudio::DecodeMp3WithTool(path).Frames, static_cast<std::int64_t>(written / 2));
    EXPECT_EQ(ToolErrors("ffmpeg -v error -i " + testaudio::Quote(path) + " -f null -"), "");
    ASSERT_FALSE(run->Reports().empty());
    // A completed file ends on a report with Wait set; the failure cases below expect no such
    // report.
    EXPECT_TRUE(run->Reports().back().Wait);
}

// Progress keeps coming, at most every 100 ms, while the encoder thread waits for workers.
TEST_F(SegmentedMp3, ProgressIsPostedWhileTheWorkersEncode)
{
    // A slowed encoder library stretches the encode so that progress timing can be observed.
    SetEncoderLibraryPath(ORLENZA_TEST_ENCODER_SLOW);
    const auto input = Sweep(1600 * 1152);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Encode(3, 44100, 2, 11, input, dir / "out.mp3"), 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    const auto reports = run->Reports();
    ASSERT_GE(reports.size(), 3u);
    // At most one report per 100 ms of wall time, plus two.
    EXPECT_LE(reports.size(), 2 + static_cast<std::size_t>(elapsed / std::chrono::milliseconds(100)));
    // The last report is excluded: some earlier one must lie strictly between 0 and 100.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end() - 1, [](const auto& r) { return r.File > 0 && r.File < 100; }))
        << "the bar moves before the end";
    EXPECT_TRUE(reports.back().Wait);
}

TEST_F(SegmentedMp3, ShortWritesPostOneLineAndFinish)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Writes to /dev/full fail for lack of space, so the first write from any stream comes up
    // short.
    EXPECT_EQ(Encode(3, 8000, 1, 5, Sweep(600 * 576, 8000, 1), "/dev/full"), 1);

    // One line for the write failure in all, not one per stream.
    EXPECT_EQ(run->Texts(), std::vector<std::string>{"Output file write error"});
    EXPECT_FALSE(run->Running.IsSet());
    ASSERT_FALSE(run->Reports().empty());
    EXPECT_TRUE(run->Reports().back().Wait) << "finished as for a cancel";
}

// The encoder library's failures and fallbacks in a worker's stream are the single
// encoder's: one line, Running cleared, the file left without a tag.
TEST_F(SegmentedMp3, EncoderLibraryVariants)
{
    struct Case {
        const char* Name;
        const char* Library;
        const char* Line; // none: the library works
    };
    const Case cases[] = {
        {"a chunk fails", ORLENZA_TEST_ENCODER_FAILING_CHUNK, "beEncodeChunk() failed (5)"},
        {"the flush fails", ORLENZA_TEST_ENCODER_FAILING_FLUSH, "beExitStream failed (2)"},
        {"no beWriteInfoTag", ORLENZA_TEST_ENCODER_WITHOUT_INFO_TAG, nullptr},
    };
    const auto input = Sweep(600 * 576, 8000, 1);
    const std::string single = dir / "single.mp3";
    const std::string joined = dir / "joined.mp3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetEncoderLibraryPath(c.Library);
        const int result = Encode(3, 8000, 1, 5, input, joined);
        // Without beWriteInfoTag, encoding still succeeds and the segmented file must match the
        // single encoder's byte for byte.
        if (!c.Line) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(run->Lines().empty());
            ASSERT_EQ(Encode(1, 8000, 1, 5, input, single), 1);
            EXPECT_TRUE(ReadBytes(joined) == ReadBytes(single));
            continue;
        }
        // A library failure returns 0, logs one error line, marks the batch failed and leaves the
        // file without a tag.
        EXPECT_EQ(result, 0);
        const auto lines = run->Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].Text, c.Line);
        EXPECT_EQ(lines[0].Level, LogError);
        EXPECT_EQ(run->Outcome(), BatchEnd::Failed);
        EXPECT_FALSE(testaudio::HasInfoTag(ReadBytes(joined)));
        // No report on a failed file has Wait set.
        for (const auto& report : run->Reports())
            EXPECT_FALSE(report.Wait);
    }
}

} // namespace
