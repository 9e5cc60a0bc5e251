/*
 * Reads a source file's tags with TagLib into an AudioTags, plus the problems met and, on request,
 * the codec and bit rate. The TagLib file class is chosen from the sniffed content where it names
 * one; otherwise TagLib chooses the class itself. The property map is then sorted into named text
 * fields, track and disc numbers, and the remaining keys. Keys tied to the old encoding are
 * dropped. One picture is chosen, and INFO texts are taken for WAV files without ID3v2. Last, the
 * ID3v2 frames are walked again to report a tag TagLib read only in part or not at all.
 */
#include "TagReader.h"

#include "LogLines.h"
#include "PathChecks.h"
#include "SourceSniffer.h"
#include "TagStream.h"
#include "WavTagFile.h"

#include <taglib/aifffile.h>
#include <taglib/aiffproperties.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asfproperties.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacproperties.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4properties.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavproperties.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <string_view>

namespace {

// to8Bit(true) asks TagLib for UTF-8 rather than Latin-1, so non-Latin text survives.
std::string Utf8(const TagLib::String& text)
{
    return text.to8Bit(true);
}

// Empty values are skipped, so {"Rock", "", "Pop"} gives "Rock; Pop", and a list of only empty
// values gives an empty string.
std::string Joined(const TagLib::StringList& values)
{
    std::string text;
    for (const TagLib::String& value : values) {
        if (value.isEmpty())
            continue;
        if (!text.empty())
            text += "; ";
        text += Utf8(value);
    }
    return text;
}

// "3", "03", "3/12": the number and, where given, the total. False for anything else,
// which then travels as the text it is.
bool ReadNumber(const std::string& text, std::uint32_t& number, std::uint32_t* total)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    std::uint32_t first = 0;
    // from_chars stops at the first non-digit and leaves next there. Leading zeros are accepted,
    // so "03" gives 3, while a leading space or sign fails.
    auto [next, error] = std::from_chars(begin, end, first);
    // Zero is refused, so "0" or "0/12" goes on as text.
    if (error != std::errc() || first == 0)
        return false;
    std::uint32_t second = 0;
    if (next != end) {
        // Anything after the number other than a slash fails. So does a slash where no total is
        // wanted, as in "12/14" for TRACKTOTAL.
        if (*next != '/' || !total)
            return false;
        // For "3/12" next points at '/', "12" is parsed, and last must reach the end. So "3/12a"
        // fails, and "3/" fails because there is nothing to parse.
        const auto [last, totalError] = std::from_chars(next + 1, end, second);
        if (totalError != std::errc() || last != end)
            return false;
    }
    // The outputs are written only after the whole text has passed, so a failure leaves them as
    // they were. A total of 0, as in "3/0", returns true but keeps the previous total.
    number = first;
    if (total && second != 0)
        *total = second;
    return true;
}

// Keys that describe how the source was encoded, which the output's encoding makes
// untrue: the software, the gain measured on the old audio, iTunes' loudness and gapless
// values.
bool DescribesTheOldEncoding(std::string_view key)
{
    // REPLAYGAIN_ is matched as a prefix, so every track and album gain and peak key is dropped.
    // The iTunes keys are matched with and without the COMMENT: prefix.
    return key == "ENCODING" || key == "ENCODER" || key == "ENCODERSETTINGS" || key.starts_with("REPLAYGAIN_")
        || key == "COMMENT:ITUNNORM" || key == "COMMENT:ITUNSMPB" || key == "ITUNNORM" || key == "ITUNSMPB";
}

// softwareKey: a key that names the software in this kind of file beside the common ones
// (an MP4 file's ©too, which TagLib calls ENCODEDBY; elsewhere ENCODEDBY names a person).
void TakeProperties(const TagLib::PropertyMap& properties, AudioTags& tags, std::string_view softwareKey)
{
    // The member pointers let one lookup assign any of the eight text fields; a key listed here
    // takes all its values joined into one string.
    const std::array<std::pair<std::string_view, std::string AudioTags::*>, 8> named = {{
        {"TITLE", &AudioTags::Title},
        {"ARTIST", &AudioTags::Artist},
        {"ALBUM", &AudioTags::Album},
        {"ALBUMARTIST", &AudioTags::AlbumArtist},
        {"GENRE", &AudioTags::Genre},
        {"COMMENT", &AudioTags::Comment},
        {"COMPOSER", &AudioTags::Composer},
        {"DATE", &AudioTags::Date},
    }};
    for (const auto& [name, values] : properties) {
        const std::string key = Utf8(name);
        // Dropped keys do not reach Other either, so they are never written to the output.
        if (DescribesTheOldEncoding(key) || key == softwareKey)
            continue;
        const std::string text = Joined(values);
        const auto field = std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.first == key; });
        if (field != named.end()) {
            // A later named key overwrites the field, even with an empty joined text.
            tags.*field->second = text;
            continue;
        }
        // TRACKNUMBER "3/12" sets both Track and TrackTotal; a TRACKTOTAL key met later in the map
        // can then overwrite that total.
        bool read = false;
        if (key == "TRACKNUMBER")
            read = ReadNumber(text, tags.Track, &tags.TrackTotal);
        else if (key == "DISCNUMBER")
            read = ReadNumber(text, tags.Disc, &tags.DiscTotal);
        else if (key == "TRACKTOTAL" || key == "TOTALTRACKS")
            read = ReadNumber(text, tags.TrackTotal, nullptr);
        else if (key == "DISCTOTAL" || key == "TOTALDISCS")
            read = ReadNumber(text, tags.DiscTotal, nullptr);
        if (read)
            continue;
        // Unparseable numbers and all other keys are kept with each value apart, empty ones
        // included, so the writer can put them back as a list.
        std::vector<std::string> texts;
        for (const TagLib::String& value : values)
            texts.push_back(Utf8(value));
        tags.Other.emplace_back(key, std::move(texts));
    }
}

// The pictures of any file TagLib reads, as (mime type, description, type, bytes).
struct FoundPicture {
    TagLib::String MimeType;
    TagLib::String Description;
    // The picture type in ID3v2 APIC numbering, where 3 is the front cover that TakePicture looks
    // for.
    int Type = 0;
    TagLib::ByteVector Data;
};

void Id3v2Pictures(const TagLib::ID3v2::Tag* tag, std::vector<FoundPicture>& found)
{
    if (!tag)
        return;
    // The dynamic_cast skips APIC frames TagLib did not parse into an AttachedPictureFrame.
    for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
            found.push_back({picture->mimeType(), picture->description(), picture->type(), picture->picture()});
    }
}

void FlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, std::vector<FoundPicture>& found)
{
    for (const TagLib::FLAC::Picture* picture : pictures)
        found.push_back({picture->mimeType(), picture->description(), picture->type(), picture->data()});
}

void XiphPictures(TagLib::Ogg::XiphComment* comment, std::vector<FoundPicture>& found)
{
    if (comment)
        FlacPictures(comment->pictureList(), found);
}

// Each TagLib class keeps pictures in its own place, so the file is matched against each class in
// turn; other classes give an empty list.
std::vector<FoundPicture> PicturesOf(TagLib::File* file)
{
    std::vector<FoundPicture> found;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        Id3v2Pictures(mpeg->ID3v2Tag(), found);
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        Id3v2Pictures(wav->ID3v2Tag(), found);
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        Id3v2Pictures(aiff->tag(), found);
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        FlacPictures(flac->pictureList(), found);
    else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        XiphPictures(vorbis->tag(), found);
    else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        XiphPictures(opus->tag(), found);
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (mp4->tag() && mp4->tag()->contains("covr")) {
            for (const TagLib::MP4::CoverArt& art : mp4->tag()->item("covr").toCoverArtList()) {
                // MP4 cover art carries a format code rather than a MIME type; an unknown code
                // gives an empty MIME type.
                const char* mime = art.format() == TagLib::MP4::CoverArt::PNG    ? "image/png"
                                   : art.format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg"
                                   : art.format() == TagLib::MP4::CoverArt::BMP  ? "image/bmp"
                                   : art.format() == TagLib::MP4::CoverArt::GIF  ? "image/gif"
                                                                                 : "";
                // covr items have no description or picture type, so each one counts as a front
                // cover (3).
                found.push_back({mime, {}, 3, art.data()});
            }
        }
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        if (asf->tag()) {
            for (const TagLib::ASF::Attribute& attribute : asf->tag()->attribute("WM/Picture")) {
                const TagLib::ASF::Picture picture = attribute.toPicture();
                if (picture.isValid())
                    found.push_back({picture.mimeType(), picture.description(), picture.type(), picture.picture()});
            }
        }
    }
    return found;
}

void TakePicture(TagLib::File* file, FileTags& read)
{
    std::vector<FoundPicture> pictures = PicturesOf(file);
    if (pictures.empty())
        return;
    // The first front cover wins; without one, the first picture found is taken.
    const auto front = std::find_if(pictures.begin(), pictures.end(), [](const FoundPicture& p) { return p.Type == 3; });
    FoundPicture& chosen = front != pictures.end() ? *front : pictures.front();
    // Only the chosen picture is checked. One that is too big gives a problem line with its size
    // in MiB (20971520 bytes shows as 20.0), and no other picture replaces it.
    if (chosen.Data.size() > MaxPictureBytes) {
        read.Problems.push_back(FormatLine(LogText::PictureTooLarge, chosen.Data.size() / 1048576.0));
        return;
    }
    TagPicture picture;
    picture.MimeType = Utf8(chosen.MimeType);
    picture.Description = Utf8(chosen.Description);
    picture.Type = chosen.Type;
    // The bytes are copied out of TagLib's buffer, so the picture outlives the TagLib file.
    picture.Data.assign(chosen.Data.begin(), chosen.Data.end());
    read.Tags.Picture = std::move(picture);
}

// Whether TagLib read the ID3v2 tag whose header starts at offset through to its end or
// its padding. TagLib stops without a word at the first frame it cannot parse, losing
// it and every frame after it; the frames are walked here again with TagLib's own frame
// parser to learn whether that happened. Tags whose frames cannot be walked plainly (an
// extended header, ID3v2.2) are taken as read.
bool ReadToTheEnd(const TagLib::ID3v2::Tag& tag, TagLib::File& file, long offset)
{
    const TagLib::ID3v2::Header& header = *tag.header();
    const unsigned int version = header.majorVersion();
    if (version < 3 || version > 4 || header.extendedHeader() || header.tagSize() == 0)
        return true;
    // The frames start right after the 10-byte tag header, and tagSize counts the bytes after that
    // header.
    file.seek(offset + static_cast<long>(TagLib::ID3v2::Header::size()));
    TagLib::ByteVector frames = file.readBlock(header.tagSize());
    // In v2.3 unsynchronisation covers the whole tag, so the block is decoded before walking. In
    // v2.4 it applies per frame, so the block is walked as stored.
    if (header.unsynchronisation() && version == 3)
        frames = TagLib::ID3v2::SynchData::decode(frames);
    const unsigned int frameHeader = TagLib::ID3v2::Frame::headerSize(version);
    unsigned int position = 0;
    // The walk stops at padding (a zero byte where a frame ID would start) or when no whole frame
    // header is left. With 10-byte headers, a frame whose size() is 5 moves position on by 15.
    while (position + frameHeader < frames.size() && frames[position] != 0) {
        const std::unique_ptr<TagLib::ID3v2::Frame> frame(
            TagLib::ID3v2::FrameFactory::instance()->createFrame(frames.mid(position), &header));
        // A frame the factory cannot build, or one of size 0, is where TagLib would also have
        // stopped, so the later frames were lost.
        if (!frame || frame->size() == 0)
            return false;
        position += frame->size() + frameHeader;
    }
    return true;
}

// How much of a file's ID3v2 tag TagLib read.
enum class Id3v2Read { Whole, Part, Nothing };

Id3v2Read HowMuchWasRead(const TagLib::ID3v2::Tag& tag, TagLib::File& file, long offset)
{
    // TagLib takes a header whose size is no ID3v2 size for a tag of size 0, and reads
    // nothing of what follows.
    file.seek(offset);
    // The header is read again from the file, because bytes 6 to 9 hold the size as written, which
    // TagLib's parsed header does not keep.
    const TagLib::ByteVector header = file.readBlock(TagLib::ID3v2::Header::size());
    // A size of 0 from TagLib while the stored size bytes are not all zero means TagLib rejected
    // the size and read no frame.
    if (tag.header()->tagSize() == 0 && header.size() == 10 && header.mid(6, 4) != TagLib::ByteVector(4, '\0'))
        return Id3v2Read::Nothing;
    return ReadToTheEnd(tag, file, offset) ? Id3v2Read::Whole : Id3v2Read::Part;
}

Id3v2Read Id3v2Reading(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        file->seek(0);
        // Only a tag at the very start of an MPEG file is walked. Without one there is nothing to
        // check, and Whole means no problem is reported.
        if (file->readBlock(3) != "ID3" || !mpeg->hasID3v2Tag())
            return Id3v2Read::Whole;
        return HowMuchWasRead(*mpeg->ID3v2Tag(), *file, 0);
    }
    if (auto* wav = dynamic_cast<WavTagFile*>(file)) {
        const long offset = wav->Id3ChunkOffset();
        // A negative offset means no ID3v2 chunk was found, so there is nothing to check.
        if (offset < 0 || !wav->hasID3v2Tag())
            return Id3v2Read::Whole;
        return HowMuchWasRead(*wav->ID3v2Tag(), *file, offset);
    }
    // Other types are not walked and report no problem.
    return Id3v2Read::Whole;
}

// RIFF INFO texts as written, where TagLib's properties make numbers of them: the whole
// date (TagLib keeps its year) and a track number with its total.
void TakeInfoTexts(WavTagFile& wav, AudioTags& tags)
{
    // INFO texts are used only when there is no ID3v2 chunk, whose values then stand as TagLib
    // gave them.
    if (wav.hasID3v2Tag() || !wav.hasInfoTag())
        return;
    const TagLib::RIFF::Info::Tag& info = *wav.InfoTag();
    // ICRD replaces the DATE from the properties with its full text, not the year alone.
    if (const std::string date = Utf8(info.fieldText("ICRD")); !date.empty())
        tags.Date = date;
    // IPRT is tried before ITRK and the first non-empty one is used. When it does not parse, the
    // track number from the properties stays.
    for (const char* id : {"IPRT", "ITRK"}) {
        if (const std::string track = Utf8(info.fieldText(id)); !track.empty()) {
            ReadNumber(track, tags.Track, &tags.TrackTotal);
            break;
        }
    }
}

std::string CodecOf(TagLib::File* file, const TagLib::AudioProperties& audio)
{
    if (const auto* mpeg = dynamic_cast<const TagLib::MPEG::Properties*>(&audio)) {
        // Any MPEG version other than 1 or 2 is shown as 2.5.
        const char* version = mpeg->version() == TagLib::MPEG::Header::Version1   ? "1"
                              : mpeg->version() == TagLib::MPEG::Header::Version2 ? "2"
                                                                                  : "2.5";
        return FormatLine("MPEG-%s Layer %d", version, mpeg->layer());
    }
    if (const auto* wav = dynamic_cast<const TagLib::RIFF::WAV::Properties*>(&audio)) {
        // The RIFF format tag: 1 is integer PCM, 3 is IEEE float, 6 is A-law and 7 is µ-law; any
        // other is shown by its number.
        switch (wav->format()) {
        case 1:
            return FormatLine("PCM %d-bit", wav->bitsPerSample());
        case 3:
            return FormatLine("IEEE float %d-bit", wav->bitsPerSample());
        case 6:
            return "A-law";
        case 7:
            return "\xC2\xB5-law";
        default:
            return FormatLine("WAV format %d, %d-bit", wav->format(), wav->bitsPerSample());
        }
    }
    if (const auto* aiff = dynamic_cast<const TagLib::RIFF::AIFF::Properties*>(&audio))
        return aiff->isAiffC() ? Utf8(aiff->compressionName()) : FormatLine("PCM %d-bit", aiff->bitsPerSample());
    if (const auto* flac = dynamic_cast<const TagLib::FLAC::Properties*>(&audio))
        return FormatLine("FLAC %d-bit", flac->bitsPerSample());
    if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Properties*>(&audio))
        return mp4->codec() == TagLib::MP4::Properties::AAC    ? "AAC"
               : mp4->codec() == TagLib::MP4::Properties::ALAC ? "ALAC"
                                                               : "";
    // Vorbis and Opus are told apart by the file's class rather than by the properties.
    if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return "Vorbis";
    if (dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return "Opus";
    if (const auto* asf = dynamic_cast<const TagLib::ASF::Properties*>(&audio))
        return Utf8(asf->codecName());
    // An empty codec means not known, as FileTags::Codec reads.
    return {};
}

// TagLib's reader of what the file holds, whatever its name says; null where the content
// names none of these, and TagLib then goes by the name.
TagLib::File* FileOfContent(TagStream& stream, SourceFormat content, bool audio)
{
    // The MPEG and FLAC readers parse their ID3v2 frames through TagLib's shared frame factory.
    TagLib::ID3v2::FrameFactory* frames = TagLib::ID3v2::FrameFactory::instance();
    switch (content) {
    case WavSource:
        // Ours, which tells where the ID3v2 chunk lies.
        return new WavTagFile(&stream, audio);
    // Each reader is made with new because the caller hands it to a FileRef, which owns and
    // deletes it.
    case Mp3Source:
        return new TagLib::MPEG::File(&stream, frames, audio);
    case FlacSource:
        return new TagLib::FLAC::File(&stream, frames, audio);
    case OggSource:
        return new TagLib::Ogg::Vorbis::File(&stream, audio);
    case OpusSource:
        return new TagLib::Ogg::Opus::File(&stream, audio);
    case AiffSource:
        return new TagLib::RIFF::AIFF::File(&stream, audio);
    case M4aSource:
    case Mp4Source:
        return new TagLib::MP4::File(&stream, audio);
    case WmaSource:
        return new TagLib::ASF::File(&stream, audio);
    // A format without a case here, or an unknown one, lets the caller fall back to TagLib's own
    // choice.
    default:
        return nullptr;
    }
}

} // namespace

FileTags ReadFileTags(const std::string& path, TagReading what)
{
    std::int64_t size = 0;
    // A path that cannot be opened as a regular file gives empty tags and no problem line. The
    // descriptor closes when fd goes out of scope, after the reading.
    const UniqueFd fd = OpenRegularFile(path, nullptr, &size);
    if (!fd)
        return {};
    return ReadFileTags(fd.Get(), size, path, SniffSource(fd.Get()), what);
}

FileTags ReadFileTags(int fd, std::int64_t size, const std::string& path, SourceFormat content, TagReading what)
{
    FileTags read;
    // The stream is read-only with the size given, so it never calls fstat. It is declared before
    // ref so that it outlives the TagLib file reading through it.
    TagStream stream(fd, path, true, static_cast<long>(size));
    TagLib::File* byContent = FileOfContent(stream, content, what.Audio);
    // Without a reader chosen by content, FileRef picks the file class from the stream itself.
    const TagLib::FileRef ref = byContent ? TagLib::FileRef(byContent) : TagLib::FileRef(&stream, what.Audio);
    TagLib::File* file = ref.file();
    if (!file)
        return read;
    if (!file->isValid()) {
        // Not every file TagLib cannot make sense of has tags (an RF64 file named .wav);
        // one that starts with an ID3v2 header has.
        stream.seek(0);
        // The first three bytes decide whether an invalid file had tags worth a warning.
        if (stream.readBlock(3) == "ID3")
            read.Problems.emplace_back(LogText::TagsUnreadable);
        return read;
    }
    // Only MP4 passes ENCODEDBY, because there it holds the encoding software.
    TakeProperties(file->properties(), read.Tags, dynamic_cast<TagLib::MP4::File*>(file) ? "ENCODEDBY" : "");
    // INFO texts are taken after the properties so that they override the date and track.
    if (auto* wav = dynamic_cast<WavTagFile*>(file))
        TakeInfoTexts(*wav, read.Tags);
    if (what.Picture)
        TakePicture(file, read);
    // The ID3v2 walk seeks the stream on its own, so it can run after the tag reading is done.
    switch (Id3v2Reading(file)) {
    case Id3v2Read::Whole:
        break;
    case Id3v2Read::Part:
        read.Problems.emplace_back(LogText::TagsPartlyUnreadable);
        break;
    case Id3v2Read::Nothing:
        read.Problems.emplace_back(LogText::TagsUnreadable);
        break;
    }
    if (what.Audio && file->audioProperties()) {
        read.Codec = CodecOf(file, *file->audioProperties());
        // A negative bit rate from TagLib is clamped to 0, which FileTags reads as not known.
        read.Kbps = static_cast<std::uint32_t>(std::max(0, file->audioProperties()->bitrate()));
    }
    return read;
}
