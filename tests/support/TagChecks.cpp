/*
 * Makes tagged test files with ffmpeg or TagLib, and reads tags and front covers back through
 * TagLib and ffprobe. The Names table maps ffmpeg's tag names to TagLib's property keys, so both
 * readers report TagTexts under the same keys. Each maker builds from a temporary sweep WAV beside
 * the target and removes it afterwards; a failing tool throws with its output. The RIFF and ID3v2
 * helpers work on raw bytes: they list chunks, strip LIST chunks and read the tag size.
 */
#include "TagChecks.h"

#include "TestAudio.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace testaudio {

namespace {

// ffmpeg's tag names and TagLib's property keys.
const std::pair<const char*, const char*> Names[] = {
    {"title", "TITLE"},     {"artist", "ARTIST"}, {"album", "ALBUM"},   {"album_artist", "ALBUMARTIST"},
    {"track", "TRACKNUMBER"}, {"disc", "DISCNUMBER"}, {"date", "DATE"}, {"genre", "GENRE"},
    {"comment", "COMMENT"}, {"composer", "COMPOSER"},
};

// Stderr joins stdout, so a failing command's message, captured in output, ends up in the
// exception.
void MustRun(const std::string& command)
{
    std::string output;
    if (Run(command + " 2>&1", &output) != 0)
        throw std::runtime_error(command + ": " + output);
}

// Each pair becomes " -metadata 'name=value'", quoted as a single shell word. An empty map adds
// nothing.
std::string MetadataArguments(const TagTexts& tags)
{
    std::string arguments;
    for (const auto& [name, value] : tags)
        arguments += " -metadata " + Quote(name + "=" + value);
    return arguments;
}

// The sweep WAV is written next to path with ".sweep.wav" appended, and each caller removes it
// after encoding. One second gives 44100 frames.
std::string Sweep(const std::string& path, double seconds)
{
    const std::string wav = path + ".sweep.wav";
    WriteWav(wav, 44100, 2, static_cast<std::int64_t>(44100 * seconds), Signal::Sweep);
    return wav;
}

// Only MPEG and RIFF WAV files are asked for an ID3v2 tag. Any other file type, or a null file,
// gives nullptr.
TagLib::ID3v2::Tag* Id3v2Of(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return mpeg->ID3v2Tag();
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->ID3v2Tag();
    return nullptr;
}

// Reads four bytes as a little-endian value, the byte order of RIFF sizes: the bytes 10 00 00 00
// give 16. Four bytes must exist at at.
std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

} // namespace

TagTexts EveryField()
{
    return {
        {"title", "Tïtle 标题 🎵"},
        {"artist", "فرقة الموسيقى"},
        {"album", "アルバム Album"},
        {"album_artist", "Album Ärtist"},
        {"track", "3/12"},
        {"disc", "1/2"},
        {"date", "2021-05-04"},
        {"genre", "Jazz"},
        {"comment", "A comment 💬"},
        {"composer", "Composer Ω"},
    };
}

std::string MakeCover(const std::string& path)
{
    MustRun("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:duration=0.04 -frames:v 1 " + Quote(path));
    return ReadBytes(path);
}

void MakeTaggedMp3(const std::string& path, const TagTexts& tags, const std::string& cover, int id3Version,
                   double seconds)
{
    const std::string wav = Sweep(path, seconds);
    std::string command = "ffmpeg -v error -y -i " + Quote(wav);
    // A cover becomes a second input, mapped as a video stream, copied without re-encoding and
    // marked as the attached picture.
    if (!cover.empty())
        command += " -i " + Quote(cover) + " -map 0:a -map 1:v -c:v copy -disposition:v attached_pic"
                   " -metadata:s:v title=Cover -metadata:s:v comment='Cover (front)'";
    command += " -f mp3 -c:a libmp3lame -b:a 128k -id3v2_version " + std::to_string(id3Version) + MetadataArguments(tags)
             + " " + Quote(path);
    MustRun(command);
    std::filesystem::remove(wav);
}

void MakeInfoWav(const std::string& path, const TagTexts& tags, double seconds)
{
    const std::string wav = Sweep(path, seconds);
    MustRun("ffmpeg -v error -y -i " + Quote(wav) + " -f wav -c:a pcm_s16le" + MetadataArguments(tags) + " " + Quote(path));
    std::filesystem::remove(wav);
}

void MakeTaggedSource(const std::string& path, const std::string& encoding, const TagTexts& tags, double seconds)
{
    const std::string wav = Sweep(path, seconds);
    MustRun("ffmpeg -v error -y -i " + Quote(wav) + " " + encoding + MetadataArguments(tags) + " " + Quote(path));
    std::filesystem::remove(wav);
}

void MakeTagLibWav(const std::string& path, const TagTexts& tags, const std::string& picture, double seconds)
{
    WriteWav(path, 44100, 2, static_cast<std::int64_t>(44100 * seconds), Signal::Sweep);
    TagLib::RIFF::WAV::File file(path.c_str());
    TagLib::PropertyMap properties;
    // Only the Names keys that tags contains are set in the ID3v2 tag, decoded from UTF-8.
    for (const auto& [ffmpegName, key] : Names) {
        const auto found = tags.find(ffmpegName);
        if (found != tags.end())
            properties.replace(key, TagLib::String(found->second, TagLib::String::UTF8));
    }
    file.ID3v2Tag()->setProperties(properties);
    // The INFO list gets the title alone. tags.at throws std::out_of_range when there is no
    // "title".
    file.InfoTag()->setTitle(TagLib::String(tags.at("title"), TagLib::String::UTF8));
    if (!picture.empty()) {
        // addFrame hands the frame to the tag, which then owns it. The MIME type is image/png
        // whatever bytes picture holds.
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/png");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(TagLib::ByteVector(picture.data(), static_cast<unsigned int>(picture.size())));
        file.ID3v2Tag()->addFrame(frame);
    }
    if (!file.save())
        throw std::runtime_error("TagLib could not tag " + path);
}

TagTexts TagLibFields(const std::string& path)
{
    // false skips reading audio properties, since only tags are needed. An unreadable file gives
    // an empty map.
    TagLib::FileRef ref(path.c_str(), false);
    TagTexts texts;
    if (ref.isNull())
        return texts;
    const TagLib::PropertyMap properties = ref.file()->properties();
    for (const auto& [ffmpegName, key] : Names) {
        if (properties.contains(key))
            texts[ffmpegName] = properties[key].toString("; ").to8Bit(true);
    }
    return texts;
}

std::string TagLibPicture(const std::string& path)
{
    TagLib::FileRef ref(path.c_str(), false);
    // FLAC keeps its pictures in blocks of their own, Ogg in its Vorbis comment.
    TagLib::List<TagLib::FLAC::Picture*> pictures;
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file()))
        pictures = flac->pictureList();
    else if (auto* comment = ref.isNull() ? nullptr : dynamic_cast<TagLib::Ogg::XiphComment*>(ref.tag()))
        pictures = comment->pictureList();
    // Only a FrontCover picture counts, and the first one found is returned. A FLAC file without
    // one falls through to the ID3v2 search, where Id3v2Of gives nullptr and the result is empty.
    for (const TagLib::FLAC::Picture* picture : pictures)
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
            return std::string(picture->data().data(), picture->data().size());
    TagLib::ID3v2::Tag* tag = ref.isNull() ? nullptr : Id3v2Of(ref.file());
    if (!tag)
        return {};
    for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture && picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            return std::string(picture->picture().data(), picture->picture().size());
    }
    return {};
}

int Id3v2Version(const std::string& path)
{
    TagLib::FileRef ref(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = ref.isNull() ? nullptr : Id3v2Of(ref.file());
    // A tag that exists but is empty counts as none.
    return tag && !tag->isEmpty() ? static_cast<int>(tag->header()->majorVersion()) : 0;
}

TagTexts FfprobeFields(const std::string& path)
{
    std::string text;
    // Stderr is discarded, so only key=value lines arrive. A nonzero exit gives an empty map.
    if (Run("ffprobe -v error -select_streams a:0 -show_entries format_tags:stream_tags -of default=nw=1 " + Quote(path) + " 2>/dev/null", &text) != 0)
        return {};
    TagTexts tags;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        // Takes lines such as "TAG:title=Jazz", which gives tags["title"] = "Jazz". The key ends
        // at the first '=', so a value may itself contain '='. A key found in both format and
        // stream tags keeps the later line's value.
        if (line.starts_with("TAG:") && equals != std::string::npos && line.substr(4, equals - 4) != "encoder")
            tags[line.substr(4, equals - 4)] = line.substr(equals + 1);
        start = end + 1;
    }
    return tags;
}

std::string FfmpegPicture(const std::string& path, const std::string& scratch)
{
    // Removing the scratch file first means a picture left by an earlier call is never read back
    // when ffmpeg fails.
    std::filesystem::remove(scratch);
    // A file without a video stream makes ffmpeg exit nonzero, which gives an empty result.
    if (Run("ffmpeg -v error -y -i " + Quote(path) + " -map 0:v:0 -c copy -f image2 -update 1 " + Quote(scratch)
            + " 2>/dev/null")
        != 0)
        return {};
    return ReadBytes(scratch);
}

std::vector<std::string> RiffChunks(const std::string& path)
{
    const std::string bytes = ReadBytes(path);
    std::vector<std::string> names;
    // Chunks begin after the 12-byte RIFF header. Each chunk has a 4-byte name, a size, and one
    // pad byte when the size is odd: a "fmt " chunk of 16 advances 24 bytes, and a LIST of 25
    // advances 34. The walk stops when fewer than 8 bytes remain.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = Le32(bytes, at + 4);
        names.push_back(bytes.substr(at, 4));
        at += 8 + size + (size & 1);
    }
    return names;
}

void CopyWithoutLists(const std::string& from, const std::string& to)
{
    const std::string bytes = ReadBytes(from);
    std::string kept = bytes.substr(0, 12);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = Le32(bytes, at + 4);
        const std::size_t whole = 8 + size + (size & 1);
        if (bytes.compare(at, 4, "LIST") != 0)
            kept += bytes.substr(at, whole);
        at += whole;
    }
    // The RIFF size at offset 4 counts everything after the first eight bytes, so it is rewritten
    // little-endian: 1000 kept bytes give 992.
    const std::uint32_t riff = static_cast<std::uint32_t>(kept.size() - 8);
    for (int i = 0; i < 4; ++i)
        kept[4 + static_cast<std::size_t>(i)] = static_cast<char>(riff >> (8 * i));
    WriteBytes(to, kept);
}

std::size_t Id3v2Size(const std::string& bytes)
{
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0)
        return 0;
    std::size_t size = 0;
    // The size is a synchsafe integer, seven bits per byte. The bytes 00 00 02 01 give 2*128+1 =
    // 257, plus 10 header bytes makes 267.
    for (int i = 6; i < 10; ++i)
        size = size << 7 | (static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]) & 0x7F);
    return size + 10;
}

} // namespace testaudio
