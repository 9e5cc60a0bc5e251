/*
 * Tests an MP3 encoder library loaded through EncoderLibrary, using its BE_CONFIG and HBE_STREAM
 * interface, against libmp3lame itself and the mp3bitrates tables. Config builds a constant bit
 * rate LAME record and Vbr switches it to variable bit rate. Tests then spoil fields to check
 * refusals, encode sine or noise chunks with EncodeChunkFloatS16NI and flush with DeinitStream. A
 * stream is initialised, fed chunks, flushed with DeinitStream and then closed, and WriteInfoTag
 * or WriteVBRHeader works only for the last flushed stream. The fixture loads the library in SetUp
 * and stores the chunk and buffer sizes that each Init reports, which EncodeSine uses.
 */
#include "EncoderLibrary.h"
#include "Mp3Bitrates.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using testaudio::HasInfoTag;
using testaudio::ReadBytes;
using testaudio::WriteBytes;

// The nine MPEG audio sample rates: three each for MPEG-1, MPEG-2 and MPEG-2.5.
constexpr std::uint32_t MpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

BE_CONFIG Config(std::uint32_t rate, std::uint32_t kbps, std::int32_t mode = BE_MP3_MODE_STEREO)
{
    BE_CONFIG config;
    // Zeroing the whole record leaves every field not set below off or zero, such as resampling,
    // CRC, header flags and variable bit rate; the spoiling tests rely on these defaults.
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    config.format.LHV1.dwStructVersion = CURRENT_STRUCT_VERSION;
    config.format.LHV1.dwStructSize = CURRENT_STRUCT_SIZE;
    config.format.LHV1.dwSampleRate = rate;
    config.format.LHV1.nMode = mode;
    config.format.LHV1.dwBitrate = kbps;
    config.format.LHV1.nPreset = LQP_NOPRESET;
    config.format.LHV1.dwMpegVersion = MPEG1;
    // Set on, so the stream reserves a tag frame at the start of its output.
    config.format.LHV1.bWriteVBRHeader = 1;
    config.format.LHV1.nQuality = 0xF609;
    return config;
}

// Variable bit rate at a quality, from the configuration's bit rate up to top (0: the
// highest the rate has).
void Vbr(BE_CONFIG& config, std::int32_t quality, std::int32_t method = VBR_METHOD_NEW, std::uint32_t top = 0)
{
    config.format.LHV1.bEnableVBR = 1;
    config.format.LHV1.nVBRQuality = quality;
    config.format.LHV1.nVbrMethod = method;
    config.format.LHV1.dwMaxBitrate = top;
}

// Whether libmp3lame itself encodes this pair as asked, neither refusing nor changing it.
bool LameKeeps(std::uint32_t rate, std::uint32_t kbps, int channels)
{
    lame_t lame = lame_init();
    // A lambda with no captures converts to the function pointer libmp3lame expects, and this one
    // drops the library's error messages.
    lame_set_errorf(lame, [](const char*, va_list) {});
    // Input and output rates are equal, so any change libmp3lame makes to the output rate shows up
    // in the check below.
    lame_set_in_samplerate(lame, static_cast<int>(rate));
    lame_set_out_samplerate(lame, static_cast<int>(rate));
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, static_cast<int>(kbps));
    // Kept means init succeeded and libmp3lame changed neither the bit rate nor the sample rate,
    // since it may adjust a pair it cannot encode.
    const bool kept = lame_init_params(lame) == 0 && lame_get_brate(lame) == static_cast<int>(kbps)
                      && lame_get_out_samplerate(lame) == static_cast<int>(rate);
    lame_close(lame);
    return kept;
}

class LameEnc : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // A fatal failure in SetUp stops the test before its body runs.
        ASSERT_EQ(lib.LoadFirst(EncoderLibraryCandidates(), why), EncoderLibrary::LoadResult::Loaded) << why;
    }

    BE_ERR Init(BE_CONFIG* config, HBE_STREAM& stream)
    {
        // Each call overwrites samplesPerChunk and outputBufferSize, so code that uses them must
        // follow the Init of the stream it concerns.
        return lib.InitStream(config, &samplesPerChunk, &outputBufferSize, &stream, 0, 0, "",
                              "", "", "", "", "", "", 0, 0, 30, 5, 16000, 2400);
    }

    // Encodes chunks of a sine (right = -left) and flushes, appending the bytes to out.
    void EncodeSine(HBE_STREAM stream, int channels, int chunks, std::vector<std::uint8_t>& out)
    {
        // samplesPerChunk counts samples over all channels: 2304 for stereo at 44100 Hz gives 1152
        // per channel.
        const std::uint32_t perChannel = samplesPerChunk / static_cast<std::uint32_t>(channels);
        std::vector<float> left(perChannel), right(perChannel);
        std::vector<std::uint8_t> buffer(outputBufferSize);
        for (int c = 0; c < chunks; ++c) {
            for (std::uint32_t i = 0; i < perChannel; ++i) {
                // The phase continues from chunk to chunk through c * perChannel + i, so the sine
                // has no jumps; 16000 stays within 16-bit range.
                left[i] = 16000.0f * std::sin(0.05f * static_cast<float>(c * perChannel + i));
                right[i] = -left[i];
            }
            std::uint32_t bytes = 0;
            // A mono stream must get a null right channel, as the refusal test shows.
            ASSERT_EQ(lib.EncodeChunkFloatS16NI(stream, perChannel, left.data(),
                                                channels == 2 ? right.data() : nullptr,
                                                buffer.data(), &bytes),
                      BE_ERR_SUCCESSFUL);
            // Only the bytes the call reports are kept; the rest of the buffer is stale.
            out.insert(out.end(), buffer.begin(), buffer.begin() + bytes);
        }
        std::uint32_t bytes = 0;
        // DeinitStream flushes the frames still held and returns their bytes in the same buffer.
        ASSERT_EQ(lib.DeinitStream(stream, buffer.data(), &bytes), BE_ERR_SUCCESSFUL);
        out.insert(out.end(), buffer.begin(), buffer.begin() + bytes);
    }

    EncoderLibrary lib;
    std::uint32_t samplesPerChunk = 0;
    std::uint32_t outputBufferSize = 0;
};

TEST(Mp3Bitrates, AgreeWithWhatLameKeeps)
{
    // Every multiple of 8 up to 320 at every rate, once mono and once stereo. IsValid takes no
    // channel count, so libmp3lame must keep the same pairs for both.
    for (std::uint32_t rate : MpegRates)
        for (std::uint32_t kbps = 8; kbps <= 320; kbps += 8)
            for (int channels = 1; channels <= 2; ++channels)
                EXPECT_EQ(mp3bitrates::IsValid(rate, kbps), LameKeeps(rate, kbps, channels))
                    << rate << " Hz, " << kbps << " kbit/s, " << channels << " channels";
    // 44000 Hz is no MPEG rate, so it has no bit rates.
    EXPECT_TRUE(mp3bitrates::ForRate(44000).empty());
}

TEST(Mp3Bitrates, NearestValidRate)
{
    struct Case {
        std::uint32_t Rate, Kbps, Expected;
    };
    // 8 is below every MPEG-1 rate and becomes 32, while 128 is above every 8000 Hz rate and
    // becomes 64. At 32000 Hz, 144 lies 16 from 128 and 16 from 160 and becomes 128, so a tie goes
    // to the lower rate. A rate with no table gives 0.
    for (const Case& c : {Case{44100, 8, 32}, Case{8000, 128, 64}, Case{16000, 320, 160},
                          Case{22050, 128, 128}, Case{32000, 144, 128}, Case{12000, 320, 64},
                          Case{44000, 128, 0}})
        EXPECT_EQ(mp3bitrates::Nearest(c.Rate, c.Kbps), c.Expected) << c.Rate << " " << c.Kbps;
}

TEST_F(LameEnc, AcceptsExactlyTheValidBitRates)
{
    for (std::uint32_t rate : MpegRates)
        for (std::uint32_t kbps = 8; kbps <= 320; kbps += 8) {
            // Mono, so the whole grid is checked with one channel count.
            BE_CONFIG config = Config(rate, kbps, BE_MP3_MODE_MONO);
            HBE_STREAM stream = 0;
            const BE_ERR result = Init(&config, stream);
            EXPECT_EQ(result, mp3bitrates::IsValid(rate, kbps) ? BE_ERR_SUCCESSFUL
                                                                : BE_ERR_INVALID_FORMAT_PARAMETERS)
                << rate << " Hz, " << kbps << " kbit/s";
            // Only a successful Init yields a stream to close.
            if (result == BE_ERR_SUCCESSFUL) {
                EXPECT_EQ(lib.CloseStream(stream), BE_ERR_SUCCESSFUL);
            }
        }
}

TEST_F(LameEnc, RefusesBadConfigurations)
{
    struct Case {
        const char* Name;
        void (*Spoil)(BE_CONFIG&);
        BE_ERR Expected;
    };
    // Each case starts from a valid 44100 Hz, 128 kbit/s stereo record and breaks one field. The
    // older record kind alone gives BE_ERR_INVALID_FORMAT. A VBR top of 96 lies below the 128
    // bottom, and 144 is absent at MPEG-1 rates.
    const Case cases[] = {
        {"older record kind", [](BE_CONFIG& c) { c.dwConfig = BE_CONFIG_MP3; }, BE_ERR_INVALID_FORMAT},
        {"struct version", [](BE_CONFIG& c) { c.format.LHV1.dwStructVersion = 2; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"struct size", [](BE_CONFIG& c) { c.format.LHV1.dwStructSize = 330; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"dual channel", [](BE_CONFIG& c) { c.format.LHV1.nMode = BE_MP3_MODE_DUALCHANNEL; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"unknown mode", [](BE_CONFIG& c) { c.format.LHV1.nMode = 7; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"rate MP3 lacks", [](BE_CONFIG& c) { c.format.LHV1.dwSampleRate = 44000; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"bit rate absent at the rate", [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 8; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"bit rate MPEG-1 lacks", [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 144; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"resampling", [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 22050; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"VBR quality 10", [](BE_CONFIG& c) { Vbr(c, 10); }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"VBR quality -1", [](BE_CONFIG& c) { Vbr(c, -1); }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"VBR, old method", [](BE_CONFIG& c) { Vbr(c, 4, VBR_METHOD_OLD); }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"VBR, average method", [](BE_CONFIG& c) { Vbr(c, 4, VBR_METHOD_ABR); }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"VBR, top below bottom", [](BE_CONFIG& c) { Vbr(c, 4, VBR_METHOD_NEW, 96); }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"VBR, top the rate lacks", [](BE_CONFIG& c) { Vbr(c, 4, VBR_METHOD_NEW, 144); }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"preset", [](BE_CONFIG& c) { c.format.LHV1.nPreset = 0; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
    };
    for (const Case& c : cases) {
        BE_CONFIG config = Config(44100, 128);
        c.Spoil(config);
        HBE_STREAM stream = 0;
        // A refused Init opens no stream, so there is nothing to close.
        EXPECT_EQ(Init(&config, stream), c.Expected) << c.Name;
    }
    HBE_STREAM stream = 0;
    // A null record is refused like a bad one.
    EXPECT_EQ(Init(nullptr, stream), BE_ERR_INVALID_FORMAT_PARAMETERS);
}

// Every quality at every rate, from the rate's lowest bit rate up; the tag is then a Xing
// tag, which tells players the rate varies.
TEST_F(LameEnc, VariableBitRateByQualityAtEveryRate)
{
    testaudio::TempDir dir;
    for (std::uint32_t rate : MpegRates)
        for (std::int32_t quality : {0, 4, 9})
            for (std::int32_t method : {VBR_METHOD_DEFAULT, VBR_METHOD_NEW, VBR_METHOD_MTRH}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, quality " << quality << ", method " << method);
                // front() is the rate's lowest bit rate, so the variable rate may use the whole
                // table.
                BE_CONFIG config = Config(rate, mp3bitrates::ForRate(rate).front());
                Vbr(config, quality, method);
                HBE_STREAM stream = 0;
                ASSERT_EQ(Init(&config, stream), BE_ERR_SUCCESSFUL);
                std::vector<std::uint8_t> out;
                EncodeSine(stream, 2, 60, out);
                ASSERT_EQ(lib.CloseStream(stream), BE_ERR_SUCCESSFUL);
                // Each iteration reuses the same file, so the file holds only the current stream's
                // output.
                const std::string path = dir / "vbr.mp3";
                WriteBytes(path, std::string(out.begin(), out.end()));
                // Called after CloseStream with the same handle, since the tag belongs to the last
                // flushed stream.
                ASSERT_EQ(lib.WriteInfoTag(stream, path.c_str()), BE_ERR_SUCCESSFUL);
                // The tag frame is the first frame, so its name falls in the first 64 bytes; Info
                // would mark a constant rate.
                const std::string head = ReadBytes(path).substr(0, 64);
                EXPECT_NE(head.find("Xing"), std::string::npos);
                EXPECT_EQ(head.find("Info"), std::string::npos);
            }
}

TEST_F(LameEnc, ChunkIsOneFramePerChannelAndTheBufferHoldsItsWorstCase)
{
    struct Case {
        std::uint32_t Rate;
        std::int32_t Mode;
        std::uint32_t Kbps, Chunk;
    };
    // An MPEG-1 frame holds 1152 samples per channel and an MPEG-2 or MPEG-2.5 frame holds 576.
    // The chunk is one frame times the channel count, so 44100 Hz stereo gives 2304 and 22050 Hz
    // joint stereo gives 1152.
    for (const Case& c : {Case{44100, BE_MP3_MODE_STEREO, 320, 2304}, Case{32000, BE_MP3_MODE_MONO, 320, 1152},
                          Case{22050, BE_MP3_MODE_JSTEREO, 160, 1152}, Case{8000, BE_MP3_MODE_MONO, 64, 576}}) {
        BE_CONFIG config = Config(c.Rate, c.Kbps, c.Mode);
        HBE_STREAM stream = 0;
        ASSERT_EQ(Init(&config, stream), BE_ERR_SUCCESSFUL);
        EXPECT_EQ(samplesPerChunk, c.Chunk) << c.Rate;
        const int channels = c.Mode == BE_MP3_MODE_MONO ? 1 : 2;
        const std::uint32_t perChannel = samplesPerChunk / static_cast<std::uint32_t>(channels);

        // Full-scale noise at the highest bit rate, into a buffer of exactly the size
        // returned, followed by guard bytes that must stay untouched.
        std::vector<float> left(perChannel), right(perChannel);
        // 64 guard bytes filled with 0xA5 sit past the size Init returned.
        std::vector<std::uint8_t> buffer(outputBufferSize + 64, 0xA5);
        std::uint32_t seed = 1;
        for (int chunk = 0; chunk < 20; ++chunk) {
            for (std::uint32_t i = 0; i < perChannel; ++i) {
                // A linear congruential step: from seed 1 it gives 1015568748, which reads as a
                // signed value and divides to about 15496.35. The division keeps every sample
                // within roughly ±32768.
                seed = seed * 1664525u + 1013904223u;
                left[i] = static_cast<float>(static_cast<std::int32_t>(seed)) / 65536.0f;
                right[i] = -left[i];
            }
            std::uint32_t bytes = 0;
            ASSERT_EQ(lib.EncodeChunkFloatS16NI(stream, perChannel, left.data(),
                                                channels == 2 ? right.data() : nullptr,
                                                buffer.data(), &bytes),
                      BE_ERR_SUCCESSFUL);
            // No chunk may report more than the buffer size Init returned.
            EXPECT_LE(bytes, outputBufferSize);
        }
        std::uint32_t bytes = 0;
        ASSERT_EQ(lib.DeinitStream(stream, buffer.data(), &bytes), BE_ERR_SUCCESSFUL);
        EXPECT_LE(bytes, outputBufferSize);
        // Guards are checked after every chunk and the flush have had their chance to overrun.
        for (std::size_t i = outputBufferSize; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xA5) << "written past the buffer at " << c.Rate;
        EXPECT_EQ(lib.CloseStream(stream), BE_ERR_SUCCESSFUL);
    }
}

TEST_F(LameEnc, RefusesUnknownHandlesAndMisshapedChunks)
{
    std::vector<float> left(4096), right(4096);
    std::vector<std::uint8_t> buffer(65536);
    std::uint32_t bytes = 0;
    // 0 and an arbitrary number are both unknown handles, and every entry point refuses them.
    EXPECT_EQ(lib.EncodeChunkFloatS16NI(0, 10, left.data(), right.data(), buffer.data(), &bytes), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(lib.EncodeChunkFloatS16NI(987654, 10, left.data(), right.data(), buffer.data(), &bytes), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(lib.DeinitStream(987654, buffer.data(), &bytes), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(lib.CloseStream(987654), BE_ERR_INVALID_HANDLE);
    // Checks the member is non-null before it is called through.
    ASSERT_TRUE(lib.WriteInfoTag);
    EXPECT_EQ(lib.WriteInfoTag(987654, "/dev/null"), BE_ERR_INVALID_HANDLE);

    BE_CONFIG stereoConfig = Config(44100, 128);
    HBE_STREAM stereo = 0;
    ASSERT_EQ(Init(&stereoConfig, stereo), BE_ERR_SUCCESSFUL);
    // Init has just run for the stereo stream, so this is its chunk size halved.
    const std::uint32_t perChannel = samplesPerChunk / 2;
    // One sample more per channel than a chunk holds is refused as too large for the buffer.
    EXPECT_EQ(lib.EncodeChunkFloatS16NI(stereo, perChannel + 1, left.data(), right.data(), buffer.data(), &bytes),
              BE_ERR_BUFFER_TOO_SMALL);
    // A stereo stream needs both channels.
    EXPECT_EQ(lib.EncodeChunkFloatS16NI(stereo, perChannel, left.data(), nullptr, buffer.data(), &bytes),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(lib.EncodeChunkFloatS16NI(stereo, perChannel, left.data(), right.data(), buffer.data(), &bytes),
              BE_ERR_SUCCESSFUL);

    BE_CONFIG monoConfig = Config(44100, 128, BE_MP3_MODE_MONO);
    HBE_STREAM mono = 0;
    ASSERT_EQ(Init(&monoConfig, mono), BE_ERR_SUCCESSFUL);
    EXPECT_NE(mono, stereo);
    EXPECT_EQ(lib.EncodeChunkFloatS16NI(mono, samplesPerChunk, left.data(), right.data(), buffer.data(), &bytes),
              BE_ERR_INVALID_FORMAT_PARAMETERS)
        << "a mono stream takes no right channel";
    EXPECT_EQ(lib.EncodeChunkFloatS16NI(mono, samplesPerChunk, left.data(), nullptr, buffer.data(), &bytes),
              BE_ERR_SUCCESSFUL);
    // An empty chunk with null channels is accepted.
    EXPECT_EQ(lib.EncodeChunkFloatS16NI(mono, 0, nullptr, nullptr, buffer.data(), &bytes), BE_ERR_SUCCESSFUL);

    // A flushed stream takes no more samples; a closed one is gone.
    ASSERT_EQ(lib.DeinitStream(stereo, buffer.data(), &bytes), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(lib.EncodeChunkFloatS16NI(stereo, 1, left.data(), right.data(), buffer.data(), &bytes), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(lib.DeinitStream(stereo, buffer.data(), &bytes), BE_ERR_INVALID_HANDLE);
    // A flushed stream still closes once; a second close finds no stream.
    EXPECT_EQ(lib.CloseStream(stereo), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(lib.CloseStream(stereo), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(lib.DeinitStream(stereo, buffer.data(), &bytes), BE_ERR_INVALID_HANDLE);
    // mono is closed without a flush.
    EXPECT_EQ(lib.CloseStream(mono), BE_ERR_SUCCESSFUL);
}

TEST_F(LameEnc, PassesModeAndHeaderFlagsOn)
{
    // Bytes 1 to 3 of an MPEG audio frame header: protection bit, private bit, mode,
    // copyright, original, emphasis.
    struct Case {
        const char* Name;
        void (*Set)(BE_CONFIG&);
        int Channels;
        bool (*Check)(const std::uint8_t* header);
    };
    const Case cases[] = {
        {"stereo", [](BE_CONFIG&) {}, 2, [](const std::uint8_t* h) { return (h[3] >> 6) == 0; }},
        {"joint stereo", [](BE_CONFIG& c) { c.format.LHV1.nMode = BE_MP3_MODE_JSTEREO; }, 2,
         [](const std::uint8_t* h) { return (h[3] >> 6) == 1; }},
        {"mono", [](BE_CONFIG& c) { c.format.LHV1.nMode = BE_MP3_MODE_MONO; }, 1,
         [](const std::uint8_t* h) { return (h[3] >> 6) == 3; }},
        {"no flags", [](BE_CONFIG&) {}, 2,
         [](const std::uint8_t* h) { return (h[1] & 1) == 1 && (h[2] & 1) == 0 && (h[3] & 0x0F) == 0; }},
        {"CRC", [](BE_CONFIG& c) { c.format.LHV1.bCRC = 1; }, 2, [](const std::uint8_t* h) { return (h[1] & 1) == 0; }},
        {"private", [](BE_CONFIG& c) { c.format.LHV1.bPrivate = 1; }, 2, [](const std::uint8_t* h) { return (h[2] & 1) == 1; }},
        {"copyright", [](BE_CONFIG& c) { c.format.LHV1.bCopyright = 1; }, 2, [](const std::uint8_t* h) { return (h[3] & 8) != 0; }},
        {"original", [](BE_CONFIG& c) { c.format.LHV1.bOriginal = 1; }, 2, [](const std::uint8_t* h) { return (h[3] & 4) != 0; }},
        {"emphasis", [](BE_CONFIG& c) { c.format.LHV1.dwEmphasis = 1; }, 2, [](const std::uint8_t* h) { return (h[3] & 3) == 1; }},
    };
    for (const Case& c : cases) {
        BE_CONFIG config = Config(44100, 128);
        config.format.LHV1.bWriteVBRHeader = 0; // the first frame is then audio
        c.Set(config);
        HBE_STREAM stream = 0;
        ASSERT_EQ(Init(&config, stream), BE_ERR_SUCCESSFUL) << c.Name;
        std::vector<std::uint8_t> out;
        EncodeSine(stream, c.Channels, 8, out);
        ASSERT_EQ(lib.CloseStream(stream), BE_ERR_SUCCESSFUL);
        ASSERT_GE(out.size(), 4u) << c.Name;
        // 0xFF is the first byte of the frame sync, so the header starts at byte 0.
        ASSERT_EQ(out[0], 0xFF) << c.Name;
        EXPECT_TRUE(c.Check(out.data())) << c.Name;
    }
}

TEST_F(LameEnc, KeepsOnlyTheLastFlushedStreamForItsTag)
{
    testaudio::TempDir dir;
    // With flush false, no samples are encoded and DeinitStream never runs, so the stream is
    // closed unflushed and the file is empty.
    const auto encodeToFile = [&](const std::string& path, bool flush, HBE_STREAM& stream) {
        BE_CONFIG config = Config(44100, 128);
        ASSERT_EQ(Init(&config, stream), BE_ERR_SUCCESSFUL);
        std::vector<std::uint8_t> out;
        if (flush)
            EncodeSine(stream, 2, 40, out);
        WriteBytes(path, std::string(out.begin(), out.end()));
        ASSERT_EQ(lib.CloseStream(stream), BE_ERR_SUCCESSFUL);
    };

    HBE_STREAM first = 0;
    encodeToFile(dir / "first.mp3", true, first);
    // The first frame is reserved for the tag but holds none until the tag is written.
    EXPECT_FALSE(HasInfoTag(ReadBytes(dir / "first.mp3"))) << "the tag frame starts empty";
    EXPECT_EQ(lib.WriteInfoTag(first, (dir / "first.mp3").c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_TRUE(HasInfoTag(ReadBytes(dir / "first.mp3")));
    // Writing the tag frees the kept stream, so a second write, or WriteVBRHeader, which takes
    // only a path and uses the kept stream, finds nothing.
    EXPECT_EQ(lib.WriteInfoTag(first, (dir / "first.mp3").c_str()), BE_ERR_INVALID_HANDLE) << "freed after its tag";
    EXPECT_EQ(lib.WriteVBRHeader((dir / "first.mp3").c_str()), BE_ERR_INVALID_HANDLE);

    HBE_STREAM second = 0;
    encodeToFile(dir / "second.mp3", true, second);
    // WriteVBRHeader uses the last flushed stream, here second.
    EXPECT_EQ(lib.WriteVBRHeader((dir / "second.mp3").c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_TRUE(HasInfoTag(ReadBytes(dir / "second.mp3")));

    // A kept stream goes with the next stream's start, and a stream closed before its
    // flush has no tag to write, for itself or for an earlier stream.
    HBE_STREAM third = 0;
    encodeToFile(dir / "third.mp3", true, third);
    BE_CONFIG config = Config(22050, 64);
    HBE_STREAM next = 0;
    // Starting any new stream drops the one kept from third.
    ASSERT_EQ(Init(&config, next), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(lib.WriteInfoTag(third, (dir / "third.mp3").c_str()), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(lib.CloseStream(next), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(lib.WriteVBRHeader((dir / "third.mp3").c_str()), BE_ERR_INVALID_HANDLE);

    HBE_STREAM fourth = 0, fifth = 0;
    encodeToFile(dir / "fourth.mp3", true, fourth);
    encodeToFile(dir / "fifth.mp3", false, fifth);
    // fifth was closed unflushed, so it has no tag, and closing it also dropped fourth's.
    EXPECT_EQ(lib.WriteVBRHeader((dir / "fifth.mp3").c_str()), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(lib.WriteInfoTag(fourth, (dir / "fourth.mp3").c_str()), BE_ERR_INVALID_HANDLE);
}

} // namespace
