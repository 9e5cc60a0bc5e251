/*
 * Exercises the converter's clipping warnings, loudness normalisation and ReplayGain tagging from
 * start to finish. Each test writes a synthetic 16-bit WAV source, and Convert probes it, queues
 * it in a new run and runs the batch to its end. The log lines, progress reports and batch ends
 * are collected into Converted, and LinesOf, Log, Find and Has query those lines by level or by
 * regular expression. Outputs are checked against ffmpeg's ebur128 measurement, TagLib and ffprobe
 * reads of their tags, and byte or sample comparisons with an unnormalised conversion. Some tests
 * drive a run directly to pause and cancel it, and others call PlanLoudness and the ID3v2 fitting
 * without converting.
 */
#include "AudioFormat.h"
#include "BatchHarness.h"
#include "LoudnessChecks.h"
#include "LoudnessMeter.h"
#include "MediaProbe.h"
#include "ReplayGainTag.h"
#include "TagWriter.h"
#include "TagChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

using namespace testaudio;

namespace {

constexpr int Pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Converts a linear amplitude to decibels: 0.5 gives about -6.02 dB, and 1.0 gives 0.
double Db(double level) { return 20.0 * std::log10(level); }

struct Converted {
    std::string Path;
    std::vector<RecordingRun::Line> Lines;
    std::vector<RecordingRun::Progress> Reports;
    std::vector<BatchEnd> Ends;
};

// Takes the settings by value and only overwrites the format and the destination folder, with its
// trailing slash. The caller's other settings, such as Loudness, pass through unchanged.
ConversionSettings To(int outputFormat, const std::string& folder, ConversionSettings settings = {})
{
    settings.OutputFormat = static_cast<std::int16_t>(outputFormat);
    settings.DesDir = folder + "/";
    return settings;
}

// Converts one source through the batch.
Converted Convert(const std::string& source, const ConversionSettings& settings)
{
    // Each conversion gets its own context, so one conversion leaves no state behind for the next.
    const auto context = std::make_shared<EngineContext>();
    const FileEntry entry = ProbeEntry(source, *context);
    EXPECT_EQ(entry.Info.Invalid, 0) << source;
    const auto run = NewRun(settings);
    Queue(*run, source, entry.Info);
    Converted converted;
    // The destination is read from the queued task, so the checks look at the file the run
    // actually wrote rather than a guessed name.
    converted.Path = run->Tasks.front().DestPath;
    RunToEnd(run, context);
    converted.Lines = run->Lines();
    converted.Reports = run->Reports();
    converted.Ends = run->Ends();
    // Exactly one file must convert. On failure the run's whole log is printed.
    EXPECT_EQ(run->FilesConverted, 1) << LogOf(*run);
    return converted;
}

std::vector<std::string> LinesOf(const Converted& converted, LogLevel level)
{
    std::vector<std::string> lines;
    for (const auto& line : converted.Lines)
        if (line.Level == level)
            lines.push_back(line.Text);
    return lines;
}

// Prints the level number before each line's text. The result serves as a failure message
// throughout the tests.
std::string Log(const Converted& converted)
{
    std::string text;
    for (const auto& line : converted.Lines)
        text += std::to_string(line.Level) + " " + line.Text + "\n";
    return text;
}

// The first line matching pattern, its groups; empty when none does.
std::smatch Find(const Converted& converted, const std::string& pattern, std::string& line)
{
    // regex_match needs the whole line to match, so patterns spell out full sentences, including
    // the final period. The returned groups point into the caller's line string, which must
    // outlive the match. When no line matches, line is cleared and an empty match is returned.
    const std::regex expression(pattern);
    for (const auto& l : converted.Lines) {
        std::smatch match;
        line = l.Text;
        if (std::regex_match(line, match, expression))
            return match;
    }
    line.clear();
    return {};
}

bool Has(const Converted& converted, const std::string& pattern)
{
    std::string line;
    // The line is discarded here, which is fine because only the emptiness of the match is read.
    return !Find(converted, pattern, line).empty();
}

// Every property TagLib reads from the file, by its upper-case key.
std::map<std::string, std::string> TagLibProperties(const std::string& path)
{
    // Passing false skips reading audio properties. An unreadable file gives a null reference and
    // an empty map, and a key with several values comes back joined by "; ".
    TagLib::FileRef ref(path.c_str(), false);
    std::map<std::string, std::string> texts;
    if (ref.isNull())
        return texts;
    for (const auto& [key, values] : ref.file()->properties())
        texts[key.to8Bit(true)] = values.toString("; ").to8Bit(true);
    return texts;
}

// ---- Clipping --------------------------------------------------------------------

TEST(Clipping, HotSourceWarnsWithItsCountAndPeak)
{
    TempDir dir;
    const std::string source = dir / "hot.wav";
    // The square wave's amplitude is 10^(-0.3/20), about 0.966 or -0.3 dBFS. It is loud enough
    // that the chain pushes its samples past full scale.
    WriteSoundFile(source, Pcm16, 44100, 2, Square(44100, 2, 1.0, std::pow(10.0, -0.3 / 20)));
    const Converted converted = Convert(source, To(Wav, dir / "out"));

    const std::vector<std::string> warnings = LinesOf(converted, LogWarning);
    ASSERT_EQ(warnings.size(), 1u) << Log(converted);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(warnings[0], match,
                                 std::regex(R"(Clipping: (\d+) samples went past full scale and were cut off; )"
                                            R"(the peak level is (-?\d+\.\d\d) dBFS\.)")))
        << warnings[0];
    // Every period of the square rings past full scale on both channels.
    EXPECT_GT(std::stoull(match[1]), 2u * 220u);
    // The reported peak is 0.00 dBFS because the clipped output sits exactly at full scale.
    EXPECT_EQ(match[2], "0.00");
    // Said before the file's closing lines, which stay as they were.
    const std::vector<std::string> texts = [&] {
        std::vector<std::string> t;
        for (const auto& l : converted.Lines)
            t.push_back(l.Text);
        return t;
    }();
    // The clipping warning must come directly before the "Time elapsed" line and the status line,
    // so it adds to the file's closing lines without displacing them.
    const auto at = std::find(texts.begin(), texts.end(), warnings[0]);
    ASSERT_NE(at, texts.end());
    EXPECT_TRUE((at + 1)->starts_with("Time elapsed ")) << Log(converted);
    EXPECT_EQ(*(at + 2), "Converting status: OK.");
    // What was clipped is in the output: its samples sit at full scale.
    const SoundFile out = ReadSoundFile(converted.Path);
    // Samples are read as 32-bit integers. They count as full scale when they are near the
    // positive limit or exactly at the negative one.
    const auto atFullScale = std::count_if(out.Samples.begin(), out.Samples.end(),
                                           [](std::int32_t s) { return s >= 0x7FFF0000 || s == INT32_MIN; });
    EXPECT_GT(atFullScale, 2 * 220);
}

TEST(Clipping, QuietSourceLogsExactlyTheDescribedLines)
{
    TempDir dir;
    const std::string source = dir / "quiet.wav";
    // A source peaking at 0.3 must produce only info lines. They are compared by prefix because
    // the destination and elapsed-time lines carry more text after it.
    WriteSoundFile(source, Pcm16, 44100, 2, MusicLike(44100, 2, 1.0, 0.3));
    const Converted converted = Convert(source, To(Mp3, dir / "out"));
    const std::vector<std::string> expected = {
        std::string(99, '-'), "Start a new converting task.", "Source:  " + source + ".",
        "Destination: " + converted.Path + ".", "Time elapsed", "Converting status: OK."};
    ASSERT_EQ(converted.Lines.size(), expected.size()) << Log(converted);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(converted.Lines[i].Level, LogInfo) << converted.Lines[i].Text;
        EXPECT_TRUE(converted.Lines[i].Text.starts_with(expected[i])) << converted.Lines[i].Text;
    }
}

// Normalised, the hot source is lowered at the chain's input: the filters have room.
TEST(Clipping, NormalisingTheHotSourceDownLeavesNothingClipped)
{
    TempDir dir;
    const std::string source = dir / "hot.wav";
    WriteSoundFile(source, Pcm16, 44100, 2, Square(44100, 2, 1.0, std::pow(10.0, -0.3 / 20)));
    ConversionSettings settings;
    // A non-zero Loudness turns normalisation on; the tests use 0 for "not normalised".
    settings.Loudness = -23;
    const Converted converted = Convert(source, To(Wav, dir / "out", settings));
    EXPECT_TRUE(LinesOf(converted, LogWarning).empty()) << Log(converted);
    EXPECT_NEAR(Ebur128WithTool(converted.Path).Integrated, -23.0, 0.5);
}

// ---- Normalisation against ffmpeg's ebur128 ----------------------------------------

enum class Kind { Speech, Music, Silence };

// Describes one normalisation case: the source's kind, rate, channels, length and linear peak,
// plus the output format, the rate index, the target in LUFS and the true-peak ceiling in dBTP.
struct Normalised {
    const char* Name;
    Kind Source;
    int Rate;
    int Channels;
    double Seconds;
    double Peak; // of the source, linear
    int Output;
    std::int16_t Freq; // WavFreq / Mp3Freq index, 0 automatic
    double Target;
    double Ceiling;
};

void PrintTo(const Normalised& c, std::ostream* os) { *os << c.Name; }

class Normalisation : public ::testing::TestWithParam<Normalised> {
protected:
    std::vector<double> Samples() const
    {
        const Normalised& c = GetParam();
        switch (c.Source) {
        case Kind::Speech:
            return SpeechLike(c.Rate, c.Channels, c.Seconds, c.Peak);
        case Kind::Music:
            return MusicLike(c.Rate, c.Channels, c.Seconds, c.Peak);
        case Kind::Silence:
            break;
        }
        // Silence is all zeros. For example, 3.0 s at 44100 Hz with 2 channels gives 264600
        // samples.
        return std::vector<double>(static_cast<std::size_t>(c.Seconds * c.Rate) * c.Channels, 0.0);
    }
    // Loudness is a parameter rather than the case's target, so the silent case can make an
    // unnormalised reference with 0.
    ConversionSettings Settings(const std::string& folder, double loudness) const
    {
        const Normalised& c = GetParam();
        ConversionSettings settings;
        settings.Loudness = loudness;
        settings.TruePeak = c.Ceiling;
        settings.WavFreq = c.Freq;
        settings.Mp3Freq = c.Freq;
        return To(c.Output, folder, settings);
    }
    TempDir dir;
};

TEST_P(Normalisation, ReachesTheTargetUnderTheCeiling)
{
    const Normalised& c = GetParam();
    const std::string source = dir / "source.wav";
    WriteSoundFile(source, Pcm16, c.Rate, c.Channels, Samples());
    const Converted converted = Convert(source, Settings(dir / "out", c.Target));
    // The batch must end once, as Finished, not cancelled or failed.
    ASSERT_EQ(converted.Ends, std::vector<BatchEnd>{BatchEnd::Finished});

    if (c.Source == Kind::Silence) {
        EXPECT_TRUE(Has(converted, R"(Measured loudness below -70 LUFS: the file is silent and is converted unchanged\.)"))
            << Log(converted);
        EXPECT_FALSE(Has(converted, "Gain applied.*"));
        // Unchanged: the very bytes of the conversion without normalisation.
        const Converted plain = Convert(source, Settings(dir / "plain", 0));
        EXPECT_EQ(ReadBytes(converted.Path), ReadBytes(plain.Path));
        return;
    }

    std::string measuredLine;
    const std::smatch measured =
        Find(converted, R"(Measured loudness (-?\d+\.\d) LUFS, true peak (-?\d+\.\d) dBTP\.)", measuredLine);
    ASSERT_FALSE(measured.empty()) << Log(converted);
    std::string gainLine;
    const std::smatch gain = Find(converted, R"(Gain applied: ([-+]\d+\.\d\d) dB(, lowered from ([-+]\d+\.\d\d) dB )"
                                             R"(to keep the true peak at (-?\d+\.\d) dBTP)?\.)",
                                  gainLine);
    ASSERT_FALSE(gain.empty()) << Log(converted);
    // Group 2 matches only when the ceiling cut the gain. In that case group 3 holds the gain the
    // target wanted.
    const bool lowered = gain[2].matched;

    const ToolLoudness out = Ebur128WithTool(converted.Path);
    // The output's true peak, as measured by the external tool, may exceed the ceiling by at most
    // 0.2 dB.
    EXPECT_LE(out.TruePeak, c.Ceiling + 0.2) << Log(converted);
    if (lowered) {
        // The peaks did not allow the target: the gain stopped with the peak at the ceiling.
        EXPECT_LT(out.Integrated, c.Target + 0.5) << Log(converted);
        EXPECT_GE(out.TruePeak, c.Ceiling - 0.5) << Log(converted);
        // The wanted gain is the target minus the measured loudness, to within 0.06 dB. For
        // example, a target of -14 with a measurement of -18.3 gives +4.30.
        EXPECT_NEAR(std::stod(gain[3]), c.Target - std::stod(measured[1]), 0.06) << Log(converted);
    } else {
        EXPECT_NEAR(out.Integrated, c.Target, 0.5) << Log(converted);
    }
    // The applied gain is what took the measured file to the output's level.
    EXPECT_NEAR(std::stod(measured[1]) + std::stod(gain[1]), out.Integrated, 0.5) << Log(converted);
    // Normalised hot sources get no clipping warning, because the gain is applied before the
    // filters.
    EXPECT_TRUE(LinesOf(converted, LogWarning).empty()) << Log(converted);
}

// Sample peaks of the sources; 0.97 is -0.3 dBFS.
INSTANTIATE_TEST_SUITE_P(
    Sources, Normalisation,
    ::testing::Values(Normalised{"QuietSpeechToPodcastLevel", Kind::Speech, 44100, 1, 4.0, 0.05, Wav, 0, -16, -1},
                      Normalised{"LoudHotMusicToStreamingMp3", Kind::Music, 44100, 2, 4.0, 0.97, Mp3, 0, -14, -1},
                      Normalised{"HotMusicToBroadcast", Kind::Music, 44100, 2, 3.0, 0.97, Wav, 0, -23, -1},
                      Normalised{"Mono8kHzSpeech", Kind::Speech, 8000, 1, 4.0, 0.3, Wav, 1, -23, -1},
                      Normalised{"Stereo48kHzMusicToMp3", Kind::Music, 48000, 2, 3.0, 0.2, Mp3, 0, -16, -2},
                      Normalised{"TwoSecondFile", Kind::Music, 44100, 2, 2.0, 0.1, Wav, 0, -20, -1},
                      Normalised{"SpeechAtTheLoudestTarget", Kind::Speech, 22050, 1, 3.0, 0.5, Wav, 0, -5, -1},
                      Normalised{"Silence", Kind::Silence, 44100, 2, 3.0, 0.0, Wav, 0, -16, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Three encoder threads encode the MP3 in segments. Matching the plain file's byte size shows that
// no frame is lost or doubled where the segments meet.
TEST(Normalisation, WorksWithSegmentParallelMp3Encoding)
{
    TempDir dir;
    const std::string source = dir / "long.wav";
    WriteSoundFile(source, Pcm16, 44100, 2, MusicLike(44100, 2, 14.0, 0.1));
    ConversionSettings settings;
    settings.Loudness = -16;
    settings.EncoderThreads = 3;
    const Converted converted = Convert(source, To(Mp3, dir / "out", settings));
    const ToolLoudness out = Ebur128WithTool(converted.Path);
    EXPECT_NEAR(out.Integrated, -16.0, 0.5) << Log(converted);
    EXPECT_LE(out.TruePeak, -1.0 + 0.2);
    // Not a frame lost or doubled at the segments' seams: the length of the plain file.
    const Converted plain = Convert(source, To(Mp3, dir / "plain", [] {
                                        ConversionSettings s;
                                        s.EncoderThreads = 3;
                                        return s;
                                    }()));
    EXPECT_EQ(ReadBytes(converted.Path).size(), ReadBytes(plain.Path).size());
}

// The two passes share one 0 to 100 scale: the reports may never fall back by more than 0.01, must
// end near 100 with Wait set, and must pass near 50, where the measuring pass ends.
TEST(Normalisation, ProgressGoesThroughBothPassesOnce)
{
    TempDir dir;
    const std::string source = dir / "music.wav";
    WriteSoundFile(source, Pcm16, 44100, 2, MusicLike(44100, 2, 6.0, 0.2));
    ConversionSettings settings;
    settings.Loudness = -16;
    const Converted converted = Convert(source, To(Wav, dir / "out", settings));
    ASSERT_FALSE(converted.Reports.empty());
    float last = 0;
    for (const auto& report : converted.Reports) {
        EXPECT_GE(report.File, last - 0.01f);
        EXPECT_LE(report.File, 100.5f);
        last = report.File;
    }
    EXPECT_NEAR(converted.Reports.back().File, 100.0f, 0.5f);
    EXPECT_TRUE(converted.Reports.back().Wait);
    // The measuring pass ends half way.
    EXPECT_TRUE(std::any_of(converted.Reports.begin(), converted.Reports.end(),
                            [](const auto& r) { return std::fabs(r.File - 50.0f) < 0.5f; }));
}

// Paused, the measuring pass waits; cancelled, the file ends with nothing measured and
// no output left behind.
TEST(Normalisation, MeasuringPassHonoursPauseAndCancel)
{
    TempDir dir;
    const std::string source = dir / "music.wav";
    // The 30 s source keeps the measuring pass running long enough to be paused and then cancelled
    // mid-way.
    WriteSoundFile(source, Pcm16, 44100, 2, MusicLike(44100, 2, 30.0, 0.2));
    const auto context = std::make_shared<EngineContext>();
    const FileEntry entry = ProbeEntry(source, *context);
    ConversionSettings settings;
    settings.Loudness = -16;
    const auto run = NewRun(To(Wav, dir / "out", settings));
    Queue(*run, source, entry.Info);
    const std::string dest = run->Tasks.front().DestPath;
    // Pause is set before the batch starts, so the measuring pass is paused from its first step.
    run->Paused.Set();
    ASSERT_TRUE(StartBatch(run, context));
    ASSERT_TRUE(WaitUntil([&] { return !OutputInProgress(dest).empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (const auto& report : run->Reports())
        EXPECT_LT(report.File, 50.0f);
    // If FileDone does not change over 300 ms, the meter has stopped rather than kept reading.
    const std::uint64_t done = run->FileDone.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(run->FileDone.load(), done) << "the meter went on while paused";
    run->Cancel();
    ASSERT_TRUE(run->BatchThread.WaitFor(20000));
    EXPECT_EQ(run->Ends(), std::vector<BatchEnd>{BatchEnd::Cancelled});
    for (const std::string& line : run->Texts())
        EXPECT_FALSE(line.starts_with("Measured") || line.starts_with("Gain")) << line;
    // Cancelling leaves no "Measured" or "Gain" line, closes with the error status, and removes
    // both the output and its part file.
    EXPECT_EQ(run->Texts().back(), "Converting status: ERROR.");
    EXPECT_EQ(OutputInProgress(dest), "") << "neither the output nor its part file stays";
}

// The loudness pass decodes the file a first time; what its decoder has to say is said
// once, by the conversion.
TEST(Normalisation, DecoderWarningsAreSaidOnce)
{
    TempDir dir;
    const std::string source = dir / "short.wav";
    WriteSoundFile(source, Pcm16, 44100, 2, MusicLike(44100, 2, 2.0, 0.2));
    // Cut the data short of what the header promises.
    std::string bytes = ReadBytes(source);
    // Removing 44100 bytes drops 11025 stereo 16-bit frames, a quarter of a second at 44100 Hz, so
    // the header promises more data than the file holds.
    bytes.resize(bytes.size() - 44100);
    WriteBytes(source, bytes);
    ConversionSettings settings;
    settings.Loudness = -16;
    const Converted converted = Convert(source, To(Wav, dir / "out", settings));
    const std::vector<std::string> warnings = LinesOf(converted, LogWarning);
    // The file is decoded twice, yet the truncation warning must appear exactly once.
    ASSERT_EQ(warnings.size(), 1u) << Log(converted);
    EXPECT_TRUE(warnings[0].starts_with("The source ends at ")) << warnings[0];
}

TEST(Normalisation, FileTooShortToMeasureIsConvertedUnchanged)
{
    TempDir dir;
    const std::string source = dir / "blip.wav";
    // At 0.3 s, the source is under the 0.4 s minimum named in the expected message.
    WriteSoundFile(source, Pcm16, 44100, 1, MusicLike(44100, 1, 0.3, 0.2));
    ConversionSettings settings;
    settings.Loudness = -16;
    const Converted converted = Convert(source, To(Wav, dir / "out", settings));
    EXPECT_TRUE(Has(converted, R"(The file is shorter than 0\.4 s, too short to measure its loudness, and is converted unchanged\.)"))
        << Log(converted);
    const Converted plain = Convert(source, To(Wav, dir / "plain"));
    EXPECT_EQ(ReadBytes(converted.Path), ReadBytes(plain.Path));
}

// ---- The plan itself ----------------------------------------------------------------

TEST(LoudnessPlanTest, GainIsTargetMinusMeasuredUnlessTheCeilingStopsIt)
{
    ConversionSettings settings;
    settings.Loudness = -16;
    settings.TruePeak = -1;
    // Measuring -20 LUFS against a -16 target gives +4 dB, which lifts the -8 dBTP peak to -4,
    // still under the -1 ceiling.
    LoudnessMeasure measure{-20.0, std::pow(10.0, -8.0 / 20), 44100 * 3, 44100};
    LoudnessPlan plan = PlanLoudness(settings, measure);
    EXPECT_NEAR(plan.GainDb, 4.0, 1e-9);
    EXPECT_FALSE(plan.Lowered);
    // Now +4 dB would put the peak at +1 dBTP, so the gain stops at -1 - (-3) = 2 dB. WantedDb
    // keeps the 4 dB for the log.
    measure.TruePeak = std::pow(10.0, -3.0 / 20); // +4 dB would put it at +1 dBTP
    plan = PlanLoudness(settings, measure);
    EXPECT_NEAR(plan.GainDb, 2.0, 1e-9);
    EXPECT_NEAR(plan.WantedDb, 4.0, 1e-9);
    EXPECT_TRUE(plan.Lowered);
    // -71 LUFS makes the plan Silent with no gain.
    measure.Integrated = -71; // below the gate
    EXPECT_EQ(PlanLoudness(settings, measure).What, LoudnessPlan::Kind::Silent);
    EXPECT_EQ(PlanLoudness(settings, measure).GainDb, 0.0);
}

// ---- ReplayGain ---------------------------------------------------------------------

struct Tagged {
    const char* Name;
    int Output;
    double Loudness; // 0: not normalised
};

void PrintTo(const Tagged& c, std::ostream* os) { *os << c.Name; }

class ReplayGain : public ::testing::TestWithParam<Tagged> {};

TEST_P(ReplayGain, TagsDescribeTheOutput)
{
    const Tagged& c = GetParam();
    TempDir dir;
    const std::string source = dir / "music.wav";
    WriteSoundFile(source, Pcm16, 44100, 2, MusicLike(44100, 2, 3.0, 0.4));
    ConversionSettings settings;
    settings.ReplayGain = true;
    settings.Loudness = c.Loudness;
    const Converted converted = Convert(source, To(c.Output, dir / "out", settings));

    const auto tags = TagLibProperties(converted.Path);
    ASSERT_TRUE(tags.contains("REPLAYGAIN_TRACK_GAIN")) << Log(converted);
    ASSERT_TRUE(tags.contains("REPLAYGAIN_TRACK_PEAK"));
    std::smatch gain;
    const std::string gainText = tags.at("REPLAYGAIN_TRACK_GAIN");
    ASSERT_TRUE(std::regex_match(gainText, gain, std::regex(R"((-?\d+\.\d\d) dB)"))) << gainText;
    const ToolLoudness out = Ebur128WithTool(converted.Path);
    // The track gain is -18 minus the output's integrated loudness. For example, an output at -14
    // LUFS gives -4.00 dB.
    EXPECT_NEAR(std::stod(gain[1]), -18.0 - out.Integrated, 0.1) << Log(converted);
    // The peak: linear, near what ffmpeg finds between the output's samples.
    const double peak = std::stod(tags.at("REPLAYGAIN_TRACK_PEAK"));
    // The peak tag is linear, so it is converted to dB before comparing with the tool's true peak.
    EXPECT_NEAR(Db(peak), out.TruePeak, 0.5);
    // ffprobe reads the same field (from the MP3 file's TXXX frame, the WAV file's ID3v2
    // chunk, the Vorbis comment of FLAC and Ogg).
    const TagTexts probed = FfprobeFields(converted.Path);
    // Both key spellings are accepted because the containers report the field in different cases.
    const auto probedGain = std::find_if(probed.begin(), probed.end(), [](const auto& field) {
        return field.first == "REPLAYGAIN_TRACK_GAIN" || field.first == "replaygain_track_gain";
    });
    ASSERT_NE(probedGain, probed.end()) << "ffprobe does not see the gain";
    EXPECT_EQ(probedGain->second, gainText);
    // The log says what the tag holds, once.
    const std::string said = "ReplayGain: track gain " + gainText + ", track peak " + tags.at("REPLAYGAIN_TRACK_PEAK") + ".";
    EXPECT_EQ(std::count_if(converted.Lines.begin(), converted.Lines.end(),
                            [&](const auto& line) { return line.Text.starts_with("ReplayGain: "); }),
              1)
        << Log(converted);
    // Escaping '.' and '+' lets Has match the expected sentence literally: "+2.50 dB" becomes
    // "\+2\.50 dB".
    EXPECT_TRUE(Has(converted, std::regex_replace(said, std::regex(R"([.+])"), R"(\$&)"))) << Log(converted);

    if (c.Loudness == 0) {
        // The audio is untouched: the samples of the untagged conversion.
        const Converted plain = Convert(source, To(c.Output, dir / "plain"));
        // The MP3 outputs are compared after decoding, since the tag alone makes their bytes
        // differ.
        if (c.Output == Mp3)
            EXPECT_EQ(DecodeMp3WithTool(converted.Path).Samples, DecodeMp3WithTool(plain.Path).Samples);
        else
            EXPECT_EQ(ReadSoundFile(converted.Path).Samples, ReadSoundFile(plain.Path).Samples);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ReplayGain,
                         ::testing::Values(Tagged{"Mp3", Mp3, 0}, Tagged{"Wav", Wav, 0}, Tagged{"Flac", Flac, 0},
                                           Tagged{"Vorbis", Vorbis, 0}, Tagged{"Opus", Opus, 0},
                                           Tagged{"NormalisedMp3", Mp3, -14}, Tagged{"NormalisedWav", Wav, -23},
                                           Tagged{"NormalisedFlac", Flac, -16}, Tagged{"NormalisedOpus", Opus, -16}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The MP3 file's tag is rewritten in its own room once its gain is measured.
TEST(ReplayGainTags, AFittedTagKeepsItsFramesInTheRoomGiven)
{
    AudioTags tags;
    tags.Title = "Song";
    SetReplayGain(tags, {-3.21, 0.5});
    for (const bool version4 : {false, true}) {
        // Each case is checked for both ID3v2 versions the renderer supports, selected by
        // version4.
        const std::string rendered = RenderId3v2(tags, version4);
        // FitId3v2 pads the tag to exactly the requested size. Prepending it to a plain MP3 and
        // reading the result with TagLib shows the padded tag still parses.
        const std::optional<std::string> bigger = FitId3v2(rendered, rendered.size() + 37);
        ASSERT_TRUE(bigger);
        EXPECT_EQ(bigger->size(), rendered.size() + 37);
        TempDir dir;
        WriteBytes(dir / "tag.mp3", *bigger + ReadBytes([&] {
                                        WriteMp3(dir / "plain.mp3", 44100, 1, 44100, Signal::Sine, "-b 64");
                                        return dir / "plain.mp3";
                                    }()));
        const auto read = TagLibProperties(dir / "tag.mp3");
        EXPECT_EQ(read.at("TITLE"), "Song");
        EXPECT_EQ(read.at("REPLAYGAIN_TRACK_GAIN"), "-3.21 dB");
        EXPECT_EQ(read.at("REPLAYGAIN_TRACK_PEAK"), "0.500000");
        // Too small a room for the frames: nothing.
        EXPECT_FALSE(FitId3v2(rendered, 40));
    }
}

// A source's own ReplayGain describes the source: a normalised output leaves it out.
TEST(ReplayGainTags, SourceGainsAreDroppedWhenNormalising)
{
    TempDir dir;
    const std::string source = dir / "tagged.mp3";
    // ffmpeg writes a tagged MP3 that carries its own -7.00 dB gain and 0.9 peak, both of which
    // describe only the source.
    ASSERT_EQ(testaudio::Run("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame -b:a 128k "
                  "-metadata title=Song -metadata REPLAYGAIN_TRACK_GAIN='-7.00 dB' "
                  "-metadata REPLAYGAIN_TRACK_PEAK=0.900000 "
                  + Quote(source)),
              0);
    ConversionSettings settings;
    settings.Loudness = -16;
    const Converted converted = Convert(source, To(Mp3, dir / "out", settings));
    // Confirming the source has its gain makes the absence of a gain in the output meaningful.
    ASSERT_TRUE(TagLibProperties(source).contains("REPLAYGAIN_TRACK_GAIN")) << "the source has its gain";
    const auto tags = TagLibProperties(converted.Path);
    // The title survives normalisation while both ReplayGain fields are dropped.
    EXPECT_EQ(tags.at("TITLE"), "Song");
    EXPECT_FALSE(tags.contains("REPLAYGAIN_TRACK_GAIN")) << Log(converted);
    EXPECT_FALSE(tags.contains("REPLAYGAIN_TRACK_PEAK"));
}

} // namespace
