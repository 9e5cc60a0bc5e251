// Every kind of source beyond WAV and MP3 converted by orlenza-convert to WAV and to MP3,
// against the same audio as a WAV source: a lossless source converts exactly as the WAV
// it was made from (the same bytes out), a lossy one to the same length as the ffmpeg
// tool's decode of it; and with --full-band --full-precision the WAV output of a
// lossless source is the ffmpeg tool's decode, bit for bit.

#include "CliHarness.h"
#include "SourceCases.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

namespace {

using namespace testaudio;
namespace fs = std::filesystem;

class SourceConversion : public CliHarness, public ::testing::WithParamInterface<SourceCase> {
protected:
    // Converts one input into its own folder and returns the output's path.
    std::string Convert(const std::string& input, const std::string& folder, std::vector<std::string> options)
    {
        // The audio is compared: the tags the tools leave ("Processed by SoX") stay out.
        options.insert(options.end(), {"-q", "--no-tags", "-o", dir / folder, input});
        const ProcessResult r = Run(options);
        EXPECT_EQ(Misbehaviour(r), "");
        EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        EXPECT_EQ(r.Err, "") << "no warning";
        for (const auto& entry : fs::directory_iterator(dir / folder))
            return entry.path().string();
        ADD_FAILURE() << "no output in " << folder;
        return {};
    }
};

TEST_P(SourceConversion, ConvertsAsTheSameAudioAsWav)
{
    const SourceCase& c = GetParam();
    fs::create_directories(dir / "in");
    const std::string source = MakeSource(c, dir / "in");
    // The same audio as a WAV source: the one a lossless source was made from; for a
    // lossy one, what the ffmpeg tool decodes from it.
    std::string wav = source + ".in.wav";
    if (!c.Lossless) {
        const SoundFile decoded = ReferenceDecode(source);
        std::vector<double> values(decoded.Samples.begin(), decoded.Samples.end());
        for (double& value : values)
            value /= 2147483648.0;
        wav = dir / "in/decoded.wav";
        WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_32, decoded.Rate, decoded.Channels, values);
    }

    for (const char* format : {"wav", "mp3"}) {
        SCOPED_TRACE(format);
        const std::string ours = Convert(source, std::string("from-source-") + format, {"-f", format});
        const std::string asWav = Convert(wav, std::string("from-wav-") + format, {"-f", format});
        if (c.Lossless) {
            EXPECT_TRUE(ReadBytes(ours) == ReadBytes(asWav)) << "the same bytes as from the WAV it was made from";
        } else if (std::string(format) == "wav") {
            EXPECT_EQ(ReadSoundFile(ours).Frames, ReadSoundFile(asWav).Frames);
        } else {
            EXPECT_EQ(DecodeMp3WithTool(ours).Frames, DecodeMp3WithTool(asWav).Frames);
        }
    }

    // The plain decode, where the output keeps the source's rate and channels.
    if (c.Lossless && c.Channels <= 2 && (c.Rate == 44100 || c.Rate == 22050 || c.Rate == 11025)) {
        const std::string plain = Convert(source, "plain", {"-f", "wav", "--full-band", "--full-precision"});
        const SoundFile decoded = ReferenceDecode(source, "-c:a pcm_s16le");
        EXPECT_TRUE(ReadSoundFile(plain).Samples == decoded.Samples) << "ffmpeg's decode, bit for bit";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SourceConversion, ::testing::ValuesIn(SourceCases()),
                         [](const auto& info) { return std::string(info.param.Id); });

} // namespace
