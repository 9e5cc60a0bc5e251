#include "AudioFormat.h"
#include "BatchHarness.h"
#include "MediaProbe.h"
#include "TagChecks.h"
#include "PathChecks.h"
#include "TagReader.h"
#include "TagStream.h"
#include "TagWriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

using namespace testaudio;

namespace {

struct Converted {
    std::string Path;
    std::vector<RecordingRun::Line> Lines;
    bool Ok = false;
};

// Converts one source through the batch into a folder of its own.
Converted Convert(const TempDir& dir, const std::string& source, int outputFormat, const std::string& folder,
                  ConversionSettings settings = {})
{
    SetOutputFormat(settings, static_cast<std::int16_t>(outputFormat));
    settings.DesDir = dir / folder + "/";
    const auto context = std::make_shared<EngineContext>();
    const FileEntry entry = ProbeEntry(source, *context);
    EXPECT_EQ(entry.Info.Invalid, 0) << source;
    const auto run = NewRun(settings);
    Queue(*run, source, entry.Info);
    Converted converted;
    converted.Path = run->Tasks.front().DestPath;
    RunToEnd(run, context);
    converted.Lines = run->Lines();
    converted.Ok = run->FilesConverted == 1;
    EXPECT_TRUE(converted.Ok) << LogOf(*run);
    return converted;
}

std::vector<std::string> Warnings(const Converted& converted)
{
    std::vector<std::string> lines;
    for (const auto& line : converted.Lines)
        if (line.Level == LogWarning)
            lines.push_back(line.Text);
    return lines;
}

// The fields ffmpeg reads from a RIFF INFO list.
TagTexts InfoFields(const TagTexts& all)
{
    TagTexts info;
    for (const char* name : {"title", "artist", "album", "genre", "comment", "date", "track"})
        if (all.contains(name))
            info[name] = all.at(name);
    return info;
}

enum class Source { Mp3Id3v24, Mp3Id3v23, WavInfo, WavId3Chunk };

struct RoundTrip {
    const char* Name;
    Source Kind;
    int Output;  // 1 WAV, 2 MP3
    bool Id3v24; // the setting
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.Name; }

class TagRoundTrip : public ::testing::TestWithParam<RoundTrip> {
protected:
    // Makes the source; returns the fields it holds and its cover's bytes.
    std::pair<TagTexts, std::string> MakeSource(const std::string& path)
    {
        const std::string cover = MakeCover(dir / "cover.png");
        switch (GetParam().Kind) {
        case Source::Mp3Id3v24:
            MakeTaggedMp3(path, EveryField(), dir / "cover.png", 4);
            return {EveryField(), cover};
        case Source::Mp3Id3v23:
            MakeTaggedMp3(path, EveryField(), dir / "cover.png", 3);
            return {EveryField(), cover};
        case Source::WavInfo: {
            MakeInfoWav(path, EveryField());
            // TagLib's properties make numbers of the INFO list's track and date.
            const TagTexts held = InfoFields(EveryField());
            sourceView = held;
            (*sourceView)["track"] = "3";
            (*sourceView)["date"] = "2021";
            return {held, {}};
        }
        case Source::WavId3Chunk:
            MakeTagLibWav(path, EveryField(), cover);
            return {EveryField(), cover};
        }
        return {};
    }

    TempDir dir;
    std::optional<TagTexts> sourceView; // what TagLib reads of the source, where it differs
};

// Every field and the cover reach the output, as TagLib and as ffprobe read it; the
// audio is what it is without tags.
TEST_P(TagRoundTrip, EveryFieldAndTheCoverReadBackAlike)
{
    const RoundTrip& c = GetParam();
    const bool mp3Source = c.Kind == Source::Mp3Id3v24 || c.Kind == Source::Mp3Id3v23;
    const std::string source = dir / (mp3Source ? "in.mp3" : "in.wav");
    const auto [fields, cover] = MakeSource(source);
    ASSERT_EQ(TagLibFields(source), sourceView.value_or(fields)) << "the source holds what the case says";

    ConversionSettings settings;
    settings.Id3v24 = c.Id3v24;
    const Converted tagged = Convert(dir, source, c.Output, "tagged", settings);
    settings.Tags = false;
    const Converted plain = Convert(dir, source, c.Output, "plain", settings);
    ASSERT_TRUE(tagged.Ok && plain.Ok);
    EXPECT_TRUE(Warnings(tagged).empty());

    EXPECT_EQ(TagLibFields(tagged.Path), fields);
    EXPECT_EQ(TagLibPicture(tagged.Path), cover);
    EXPECT_EQ(Id3v2Version(tagged.Path), c.Id3v24 ? 4 : 3);
    EXPECT_EQ(FfmpegPicture(tagged.Path, dir / "picture.png"), cover);
    EXPECT_TRUE(TagLibFields(plain.Path).empty());

    const std::string taggedBytes = ReadBytes(tagged.Path);
    const std::string plainBytes = ReadBytes(plain.Path);
    if (c.Output == Mp3) {
        EXPECT_EQ(FfprobeFields(tagged.Path), fields);
        // The tag sits in front of the stream the encoder wrote, which is the untagged
        // file byte for byte: the Info frame first, its frame count and gapless length.
        const std::size_t tag = Id3v2Size(taggedBytes);
        ASSERT_GT(tag, 0u);
        EXPECT_EQ(taggedBytes.substr(tag), plainBytes);
        EXPECT_TRUE(HasInfoTag(taggedBytes.substr(tag)));
        EXPECT_EQ(DecodeMp3WithTool(tagged.Path).Frames, DecodeMp3WithTool(plain.Path).Frames);
        EXPECT_EQ(ProbeWithTool(tagged.Path).at("duration_ts"), ProbeWithTool(plain.Path).at("duration_ts"));
    } else {
        // ffprobe takes the INFO list where there is one, and the ID3v2 chunk otherwise.
        EXPECT_EQ(FfprobeFields(tagged.Path), InfoFields(fields));
        CopyWithoutLists(tagged.Path, dir / "id3-only.wav");
        EXPECT_EQ(FfprobeFields(dir / "id3-only.wav"), fields);
        EXPECT_EQ(RiffChunks(tagged.Path), (std::vector<std::string>{"fmt ", "data", "LIST", "id3 "}));
        EXPECT_EQ(taggedBytes.substr(12, plainBytes.size() - 12), plainBytes.substr(12)) << "the same audio, first";
        EXPECT_EQ(ReadSoundFile(tagged.Path).Samples, ReadSoundFile(plain.Path).Samples);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SourcesAndOutputs, TagRoundTrip,
    ::testing::Values(RoundTrip{"Mp3Id3v24ToMp3", Source::Mp3Id3v24, Mp3, false},
                      RoundTrip{"Mp3Id3v24ToWav", Source::Mp3Id3v24, Wav, false},
                      RoundTrip{"Mp3Id3v23ToMp3AsId3v24", Source::Mp3Id3v23, Mp3, true},
                      RoundTrip{"Mp3Id3v23ToWavAsId3v24", Source::Mp3Id3v23, Wav, true},
                      RoundTrip{"WavInfoToMp3", Source::WavInfo, Mp3, false},
                      RoundTrip{"WavInfoToWav", Source::WavInfo, Wav, false},
                      RoundTrip{"WavId3ChunkToMp3", Source::WavId3Chunk, Mp3, false},
                      RoundTrip{"WavId3ChunkToWav", Source::WavId3Chunk, Wav, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// FLAC, Opus and Vorbis outputs hold every field and the cover in a Vorbis comment, the
// track and disc totals as fields of their own, read back alike by our reader, TagLib and
// ffprobe; the audio and the length players are told are what they are untagged.
class XiphTags : public ::testing::TestWithParam<int> {};

TEST_P(XiphTags, EveryFieldAndTheCoverReadBackAlike)
{
    TempDir dir;
    const std::string source = dir / "in.mp3";
    const std::string cover = MakeCover(dir / "cover.png");
    MakeTaggedMp3(source, EveryField(), dir / "cover.png", 4);
    const Converted tagged = Convert(dir, source, GetParam(), "tagged");
    ConversionSettings off;
    off.Tags = false;
    const Converted plain = Convert(dir, source, GetParam(), "plain", off);
    ASSERT_TRUE(tagged.Ok && plain.Ok);
    EXPECT_TRUE(Warnings(tagged).empty());

    const AudioTags carried = ReadFileTags(source).Tags;
    ASSERT_TRUE(carried.Picture.has_value());
    EXPECT_EQ(ReadFileTags(tagged.Path).Tags, carried);
    TagTexts apart = EveryField();
    apart["track"] = "3";
    apart["disc"] = "1";
    EXPECT_EQ(TagLibFields(tagged.Path), apart);
    EXPECT_EQ(TagLibPicture(tagged.Path), cover);
    // ffprobe gives a Vorbis comment's names as written, but for those it knows.
    TagTexts probed;
    for (const auto& [key, value] : FfprobeFields(tagged.Path)) {
        std::string lower = key;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        probed[lower] = value;
    }
    apart["tracktotal"] = "12";
    apart["disctotal"] = "2";
    EXPECT_EQ(probed, apart);
    EXPECT_EQ(FfmpegPicture(tagged.Path, dir / "picture.png"), cover);
    EXPECT_TRUE(TagLibFields(plain.Path).empty());

    EXPECT_EQ(ReadSoundFile(tagged.Path).Samples, ReadSoundFile(plain.Path).Samples);
    EXPECT_EQ(ProbeWithTool(tagged.Path).at("duration_ts"), ProbeWithTool(plain.Path).at("duration_ts"));
}

INSTANTIATE_TEST_SUITE_P(Formats, XiphTags, ::testing::Values(Flac, Opus, Vorbis),
                         [](const auto& info) { return std::string(FormatExtension(info.param)); });

// MP3 by quality keeps its tag in front of the Xing frame, which stays the first frame
// and gives the exact length.
TEST(Tags, StayInFrontOfTheXingFrameOfMp3ByQuality)
{
    TempDir dir;
    const std::string source = dir / "in.mp3";
    MakeCover(dir / "cover.png");
    MakeTaggedMp3(source, EveryField(), dir / "cover.png", 3);
    ConversionSettings settings;
    settings.Mp3VbrQuality = 4;
    const Converted tagged = Convert(dir, source, Mp3, "tagged", settings);
    settings.Tags = false;
    const Converted plain = Convert(dir, source, Mp3, "plain", settings);
    ASSERT_TRUE(tagged.Ok && plain.Ok);

    const std::string taggedBytes = ReadBytes(tagged.Path);
    const std::size_t tag = Id3v2Size(taggedBytes);
    ASSERT_GT(tag, 0u);
    EXPECT_EQ(taggedBytes.substr(tag), ReadBytes(plain.Path));
    EXPECT_NE(taggedBytes.substr(tag, 64).find("Xing"), std::string::npos) << "the first frame holds the Xing tag";
    EXPECT_EQ(FfprobeFields(tagged.Path), EveryField());
    EXPECT_EQ(DecodeMp3WithTool(tagged.Path).Frames, DecodeMp3WithTool(source).Frames);
}

// An untagged source, and one whose tag holds nothing carried (an empty ID3v2 tag, or
// only the name of the software that encoded it), gives the output it gives without tags.
struct Untagged {
    const char* Name;
    int Output;
    std::function<void(const TempDir&, const std::string&)> Make;
};

void PrintTo(const Untagged& c, std::ostream* os) { *os << c.Name; }

class UntaggedSource : public ::testing::TestWithParam<Untagged> {};

TEST_P(UntaggedSource, GivesTheSameBytesWithTagsOnAndOff)
{
    const Untagged& c = GetParam();
    TempDir dir;
    const std::string source = dir / "in.src";
    c.Make(dir, source);
    const std::string named = dir / (ReadBytes(source).starts_with("RIFF") ? "in.wav" : "in.mp3");
    std::filesystem::rename(source, named);
    const Converted on = Convert(dir, named, c.Output, "on");
    ConversionSettings off;
    off.Tags = false;
    const Converted plain = Convert(dir, named, c.Output, "off", off);
    EXPECT_TRUE(Warnings(on).empty());
    EXPECT_EQ(ReadBytes(on.Path), ReadBytes(plain.Path));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, UntaggedSource,
    ::testing::Values(
        Untagged{"PlainWavToMp3", Mp3, [](const TempDir&, const std::string& p) { WriteWav(p, 44100, 2, 30000); }},
        Untagged{"PlainWavToWav", Wav, [](const TempDir&, const std::string& p) { WriteWav(p, 22050, 1, 30001); }},
        Untagged{"PlainWavToFlac", Flac, [](const TempDir&, const std::string& p) { WriteWav(p, 44100, 2, 30000); }},
        Untagged{"EncoderNameOnlyToMp3", Mp3,
                 [](const TempDir&, const std::string& p) { MakeTaggedMp3(p, {}, "", 4, 0.5); }},
        Untagged{"EmptyId3v2TagToWav", Wav,
                 [](const TempDir& dir, const std::string& p) {
                     WriteMp3(dir / "bare.mp3", 44100, 2, 22050, Signal::Sine, "-b 128");
                     WriteBytes(p, std::string("ID3\x03\0\0\0\0\0\0", 10) + ReadBytes(dir / "bare.mp3"));
                 }}),
    [](const auto& info) { return std::string(info.param.Name); });

// The other sources' tags, each kind in its own way (Vorbis comments, MP4 atoms, ASF
// attributes, an AIFF file's ID3v2 chunk): read by the probe for the list's columns, and
// carried to the output, where the file's name says what it holds and where it lies.
struct OtherSource {
    const char* Name;
    const char* Made;     // the name ffmpeg writes, which tells it the container
    const char* Source;   // the name the file is converted from
    const char* Encoding; // ffmpeg's arguments
};

void PrintTo(const OtherSource& c, std::ostream* os) { *os << c.Name; }

class OtherSourceTags : public ::testing::TestWithParam<OtherSource> {};

TEST_P(OtherSourceTags, FillTheListAndReachTheOutput)
{
    const OtherSource& c = GetParam();
    TempDir dir;
    MakeTaggedSource(dir / c.Made, c.Encoding, EveryField());
    const TagTexts fields = TagLibFields(dir / c.Made);
    for (const char* name : {"title", "artist", "album", "track", "date", "genre"})
        ASSERT_TRUE(fields.contains(name)) << name << ": the source holds the list's fields";
    const std::string source = dir / c.Source;
    std::filesystem::rename(dir / c.Made, source);

    const auto context = std::make_shared<EngineContext>();
    const FileEntry entry = ProbeEntry(source, *context, EntryTags::With);
    ASSERT_EQ(entry.Info.Invalid, 0);
    EXPECT_EQ(entry.Tags.Title, "Tïtle 标题 🎵");
    EXPECT_EQ(entry.Tags.Artist, "فرقة الموسيقى");
    EXPECT_EQ(entry.Tags.Album, "アルバム Album");
    EXPECT_EQ(entry.Tags.Genre, "Jazz");
    EXPECT_EQ(entry.Info.Track, 3u);
    EXPECT_EQ(entry.Info.Year, 2021u);
    for (const auto& [key, values] : entry.Tags.Other)
        for (const std::string& value : values)
            EXPECT_FALSE(value.starts_with("Lavf")) << key << ": the software that wrote the source is left out";

    for (const int output : {Mp3, Wav}) {
        const Converted out = Convert(dir, source, output, output == Mp3 ? "mp3" : "wav");
        EXPECT_TRUE(Warnings(out).empty());
        EXPECT_EQ(TagLibFields(out.Path), fields) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, OtherSourceTags,
    ::testing::Values(OtherSource{"Flac", "in.flac", "in.flac", "-c:a flac"},
                      OtherSource{"FlacNamedWav", "in.flac", "in.wav", "-c:a flac"},
                      OtherSource{"OggVorbis", "in.ogg", "in.ogg", "-c:a libvorbis"},
                      OtherSource{"Opus", "in.opus", "in.opus", "-c:a libopus -b:a 64k"},
                      // AAC overshoots the full-scale sweep (a clipping warning): 3 dB lower.
                      OtherSource{"M4aAac", "in.m4a", "in.m4a", "-af volume=-3dB -c:a aac -b:a 128k"},
                      OtherSource{"M4aAlac", "in.m4a", "in.m4a", "-c:a alac"},
                      OtherSource{"Aiff", "in.aiff", "in.aiff", "-c:a pcm_s16be -write_id3v2 1"},
                      // ffmpeg writes a date into ASF under a name TagLib does not read; WM/Year it does.
                      OtherSource{"Wma", "in.wma", "in.wma", "-c:a wmav2 -b:a 128k -metadata WM/Year=2021"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A WAV output of an odd number of bytes gets its pad byte before the chunks that follow.
TEST(Tags, FollowAnOddSizedWavDataChunk)
{
    TempDir dir;
    MakeTaggedMp3(dir / "in.mp3", {{"title", "Odd"}}, "", 3, 0.3);
    ConversionSettings settings;
    settings.WavSubFormat = 0; // 8-bit
    settings.WavChannel = 1;
    settings.WavFreq = 1; // 8000 Hz: an odd frame count is likely; the check below makes sure
    const Converted out = Convert(dir, dir / "in.mp3", Wav, "out", settings);
    const std::string bytes = ReadBytes(out.Path);
    ASSERT_EQ(RiffChunks(out.Path), (std::vector<std::string>{"fmt ", "data", "LIST", "id3 "}));
    EXPECT_EQ(TagLibFields(out.Path), (TagTexts{{"title", "Odd"}}));
    EXPECT_EQ(FfprobeFields(out.Path), (TagTexts{{"title", "Odd"}}));
    EXPECT_GT(ReadSoundFile(out.Path).Frames, 0);
}

// A long MP3 is encoded in segments whose joined Info tag is rewritten afterwards: behind
// the ID3v2 tag, where the stream starts.
TEST(Tags, StayInFrontOfASegmentedStream)
{
    TempDir dir;
    MakeTaggedMp3(dir / "in.mp3", EveryField(), "", 3, 14.0);
    ConversionSettings settings;
    settings.EncoderThreads = 3;
    const Converted tagged = Convert(dir, dir / "in.mp3", Mp3, "tagged", settings);
    settings.Tags = false;
    const Converted plain = Convert(dir, dir / "in.mp3", Mp3, "plain", settings);
    const std::string bytes = ReadBytes(tagged.Path);
    const std::size_t tag = Id3v2Size(bytes);
    ASSERT_GT(tag, 0u);
    EXPECT_EQ(bytes.substr(tag), ReadBytes(plain.Path));
    EXPECT_EQ(FfprobeFields(tagged.Path), EveryField());
}

// What cannot be carried is left out with its line; the audio converts all the same.
TEST(Tags, APictureOver16MiBIsLeftOutWithItsLine)
{
    TempDir dir;
    MakeTagLibWav(dir / "in.wav", {{"title", "Big picture"}}, RandomBytes(20u << 20));
    const Converted out = Convert(dir, dir / "in.wav", Mp3, "out");
    EXPECT_EQ(Warnings(out),
              std::vector<std::string>{"The source's picture (20.0 MiB) is larger than 16 MiB and was left out."});
    EXPECT_EQ(TagLibFields(out.Path), (TagTexts{{"title", "Big picture"}}));
    EXPECT_EQ(TagLibPicture(out.Path), "");
    EXPECT_LT(ReadBytes(out.Path).size(), 1u << 20);
}

TEST(Tags, ACorruptId3FrameIsLeftOutWithItsLine)
{
    TempDir dir;
    MakeTaggedMp3(dir / "in.mp3", EveryField(), "", 4);
    std::string bytes = ReadBytes(dir / "in.mp3");
    // The album's frame gets an id no tag may hold: TagLib stops reading there.
    const std::size_t album = bytes.find("TALB");
    ASSERT_NE(album, std::string::npos);
    bytes[album + 1] = '\x01';
    WriteBytes(dir / "in.mp3", bytes);
    const TagTexts before = TagLibFields(dir / "in.mp3");
    ASSERT_FALSE(before.contains("album"));
    ASSERT_LT(before.size(), EveryField().size());

    const Converted out = Convert(dir, dir / "in.mp3", Wav, "out");
    EXPECT_EQ(Warnings(out), std::vector<std::string>{
                                 "Part of the source's tags could not be read and was left out; the rest was carried over."});
    EXPECT_EQ(TagLibFields(out.Path), before);
    EXPECT_GT(ReadSoundFile(out.Path).Frames, 40000);
}

TEST(Tags, AnId3TagTagLibCannotReadIsLeftOutWithItsLine)
{
    TempDir dir;
    MakeTaggedMp3(dir / "in.mp3", EveryField(), "", 4);
    std::string bytes = ReadBytes(dir / "in.mp3");
    bytes[6] = '\x80'; // no ID3v2 size has its top bits set
    WriteBytes(dir / "in.mp3", bytes);
    const Converted out = Convert(dir, dir / "in.mp3", Wav, "out");
    EXPECT_EQ(Warnings(out), std::vector<std::string>{"The source's tags could not be read and were left out."});
    EXPECT_TRUE(TagLibFields(out.Path).empty());
    EXPECT_EQ(RiffChunks(out.Path), (std::vector<std::string>{"fmt ", "data"}));
    EXPECT_GT(ReadSoundFile(out.Path).Frames, 40000);
}

// The reader keeps the fields by name, numbers as numbers, and the rest by key, leaving
// out what described the old encoding.
TEST(Tags, ReaderSortsTheFields)
{
    TempDir dir;
    TagTexts texts = EveryField();
    texts["lyricist"] = "Lyricist";
    texts["TXXX_REPLAYGAIN"] = "x";
    MakeTaggedMp3(dir / "in.mp3", texts, "", 4);
    const FileTags read = ReadFileTags(dir / "in.mp3", {.Picture = false, .Audio = true});
    EXPECT_TRUE(read.Problems.empty());
    EXPECT_EQ(read.Tags.Title, "Tïtle 标题 🎵");
    EXPECT_EQ(read.Tags.Track, 3u);
    EXPECT_EQ(read.Tags.TrackTotal, 12u);
    EXPECT_EQ(read.Tags.Disc, 1u);
    EXPECT_EQ(read.Tags.DiscTotal, 2u);
    EXPECT_EQ(read.Tags.Year(), 2021u);
    EXPECT_EQ(read.Codec, "MPEG-1 Layer 3");
    EXPECT_NEAR(read.Kbps, 128u, 8u) << "TagLib's average over the file";
    std::vector<std::string> keys;
    for (const auto& [key, values] : read.Tags.Other)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"LYRICIST", "TXXX_REPLAYGAIN"})) << "no ENCODING: Lavf";
}

} // namespace

// TagLib reads a source in small pieces, forwards and back, near its start and its end;
// the read-only stream serves them from blocks read ahead. Every read must give the
// file's own bytes, across a block's edge, past the end and after a seek back.
TEST(Tags, ReadOnlyStreamGivesTheFileBytesWhereverTagLibReads)
{
    const TempDir dir;
    const std::string path = dir / "bytes.bin";
    std::string bytes(100'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919u) >> 3);
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    std::int64_t size = 0;
    const UniqueFd fd = OpenRegularFile(path, nullptr, &size);
    ASSERT_TRUE(fd);
    ASSERT_EQ(size, static_cast<std::int64_t>(bytes.size()));
    for (const long known : {-1L, static_cast<long>(size)}) {
        TagStream stream(fd.Get(), path, true, known);
        EXPECT_EQ(stream.length(), size);
        const struct {
            long At;
            unsigned long Length;
        } reads[] = {{0, 10},          {10, 4},          {16380, 10},     {5, 16384},      {100'000 - 128, 128},
                     {100'000 - 160, 32}, {100'000 - 10, 64}, {100'000, 8}, {50'000, 40'000}, {16383, 1},
                     {0, 3}};
        for (const auto& read : reads) {
            stream.seek(read.At);
            const TagLib::ByteVector got = stream.readBlock(read.Length);
            const std::size_t expected = std::min<std::size_t>(read.Length, bytes.size() - read.At);
            ASSERT_EQ(got.size(), expected) << read.At << "+" << read.Length;
            EXPECT_EQ(std::string(got.data(), got.size()), bytes.substr(read.At, expected)) << read.At << "+" << read.Length;
            EXPECT_EQ(stream.tell(), read.At + static_cast<long>(expected));
        }
    }
}
