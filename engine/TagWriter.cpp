/*
 * Turns AudioTags into TagLib structures and writes them into a conversion's output through its
 * descriptor, at the points WriteOutputTags is called. MP3 gets a rendered ID3v2 tag before its
 * audio. WAV gets an INFO list and an ID3v2 chunk appended after its audio. FLAC, Opus and Vorbis
 * get a Vorbis comment that TagLib edits into the finished file. TagsToCarry reads the source's
 * tags beforehand. A false return means an I/O failure, with errno set from the stream. A file
 * TagLib cannot place tags in only logs a warning and returns true.
 */
#include "TagWriter.h"

#include "AudioFormat.h"
#include "NewFile.h"
#include "TagReader.h"
#include "TagStream.h"
#include "WavTagFile.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <memory>

namespace {

TagLib::String Text(const std::string& utf8)
{
    return TagLib::String(utf8, TagLib::String::UTF8);
}

// How a tag holds a track or disc number with its total: "3/12" in one field (ID3v2),
// or the number and the total apart (Vorbis comments: TRACKNUMBER and TRACKTOTAL).
enum class Totals { Joined, Apart };

// Empty texts and zero numbers are left out. The Other keys come last, so one that repeats a named
// key replaces it.
TagLib::PropertyMap PropertiesOf(const AudioTags& tags, Totals totals = Totals::Joined)
{
    TagLib::PropertyMap properties;
    const auto put = [&](const char* key, const std::string& value) {
        if (!value.empty())
            properties.replace(key, TagLib::StringList(Text(value)));
    };
    // Zero means unset, so it becomes an empty string, which put then skips.
    const auto number = [](std::uint32_t n) { return n == 0 ? std::string() : std::to_string(n); };
    put("TITLE", tags.Title);
    put("ARTIST", tags.Artist);
    put("ALBUM", tags.Album);
    put("ALBUMARTIST", tags.AlbumArtist);
    put("GENRE", tags.Genre);
    put("COMMENT", tags.Comment);
    put("COMPOSER", tags.Composer);
    put("DATE", tags.Date);
    if (totals == Totals::Joined) {
        put("TRACKNUMBER", NumberAndTotal(tags.Track, tags.TrackTotal));
        put("DISCNUMBER", NumberAndTotal(tags.Disc, tags.DiscTotal));
    } else {
        put("TRACKNUMBER", number(tags.Track));
        put("TRACKTOTAL", number(tags.TrackTotal));
        put("DISCNUMBER", number(tags.Disc));
        put("DISCTOTAL", number(tags.DiscTotal));
    }
    for (const auto& [key, values] : tags.Other) {
        TagLib::StringList list;
        for (const std::string& value : values)
            list.append(Text(value));
        properties.replace(Text(key), list);
    }
    return properties;
}

std::string Bytes(const TagLib::ByteVector& bytes)
{
    return std::string(bytes.data(), bytes.size());
}

// The WAV output's tags after its audio: the INFO list first, the ID3v2 chunk last, so a
// reader that takes both lets the one with every field speak last.
bool WriteWavTags(ConversionRun& run, int fd, const std::string& path, const AudioTags& tags, bool version4)
{
    TagStream stream(fd, path, false);
    // The WAV file is opened without audio properties; only its chunk layout is needed.
    WavTagFile file(&stream, false);
    if (!file.isValid()) {
        // An RF64 file (past 4 GiB) has no place for them that TagLib knows.
        run.PostLogf(LogWarning, LogText::TagsNotWritten, path.c_str());
        // True lets the conversion go on without tags; the warning names the output path.
        return true;
    }
    // An empty INFO rendering adds no chunk, while the ID3v2 chunk is always appended.
    if (const std::string info = RenderRiffInfo(tags); !info.empty())
        file.AppendChunk("LIST", TagLib::ByteVector(info.data(), static_cast<unsigned int>(info.size())));
    const std::string id3 = RenderId3v2(tags, version4);
    file.AppendChunk("id3 ", TagLib::ByteVector(id3.data(), static_cast<unsigned int>(id3.size())));
    // errno is set even on success, so a caller reading it after a false return sees the stream's
    // first error.
    errno = stream.Error();
    return !stream.Failed();
}

TagLib::FLAC::Picture* XiphPicture(const TagPicture& picture)
{
    // The picture block is handed to addPicture, and the TagLib file or comment then owns and
    // deletes it.
    auto* block = new TagLib::FLAC::Picture;
    block->setMimeType(Text(picture.MimeType));
    block->setDescription(Text(picture.Description));
    block->setType(static_cast<TagLib::FLAC::Picture::Type>(picture.Type));
    block->setData(TagLib::ByteVector(reinterpret_cast<const char*>(picture.Data.data()),
                                      static_cast<unsigned int>(picture.Data.size())));
    return block;
}

// A FLAC or Ogg output's tags, once libsndfile has finished it: a Vorbis comment with
// the picture (in FLAC a picture block of its own, in Ogg a METADATA_BLOCK_PICTURE
// field), put in by TagLib through the output's descriptor. TagLib moves the audio
// behind the grown header, and renumbers the Ogg pages after it.
bool WriteXiphTags(ConversionRun& run, int fd, const std::string& path, std::int16_t format, const AudioTags& tags)
{
    TagStream stream(fd, path, false);
    // file is declared after stream, so it is destroyed first and never reads through a destroyed
    // stream.
    std::unique_ptr<TagLib::File> file;
    TagLib::Ogg::XiphComment* comment = nullptr;
    if (format == Flac) {
        auto* flac = new TagLib::FLAC::File(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        file.reset(flac);
        // xiphComment(true) creates a comment when the FLAC file has none; an invalid file gets no
        // comment and no tags.
        comment = flac->isValid() ? flac->xiphComment(true) : nullptr;
        if (comment && tags.Picture)
            flac->addPicture(XiphPicture(*tags.Picture));
    } else {
        if (format == Opus)
            file = std::make_unique<TagLib::Ogg::Opus::File>(&stream, false);
        else
            file = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, false);
        comment = file->isValid() ? dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()) : nullptr;
        if (comment && tags.Picture)
            comment->addPicture(XiphPicture(*tags.Picture));
    }
    if (!comment) {
        run.PostLogf(LogWarning, LogText::TagsNotWritten, path.c_str());
        return true;
    }
    // Apart totals give separate TRACKNUMBER and TRACKTOTAL fields, as Vorbis comments expect.
    comment->setProperties(PropertiesOf(tags, Totals::Apart));
    const bool saved = file->save();
    errno = stream.Error();
    // An I/O failure is checked before save's own result, so a write error returns false rather
    // than only a warning.
    if (stream.Failed())
        return false;
    if (!saved)
        run.PostLogf(LogWarning, LogText::TagsNotWritten, path.c_str());
    return true;
}

} // namespace

std::shared_ptr<const AudioTags> TagsToCarry(ConversionRun& run, const std::string& path)
{
    // Carrying tags can be turned off in the settings, and then no source tags are read at all.
    if (!run.Settings.Tags)
        return nullptr;
    // The default TagReading reads the picture but not the codec or bit rate.
    FileTags read = ReadFileTags(path);
    for (const std::string& problem : read.Problems)
        run.PostLog(LogWarning, problem);
    // Empty tags give null, so WriteOutputTags writes nothing for this job.
    if (read.Tags.Empty())
        return nullptr;
    return std::make_shared<const AudioTags>(std::move(read.Tags));
}

bool WriteOutputTags(FileJob& job, int fd, TagPoint point)
{
    if (!job.Tags)
        return true;
    ConversionRun& run = *job.Run;
    const CConversionTask& task = job.Task();
    const bool version4 = run.Settings.Id3v24;
    switch (task.OutputFormat) {
    case Mp3:
        // MP3 writes its tag bytes at the descriptor's current offset, so this must run before any
        // audio is written.
        if (point == TagPoint::BeforeAudio) {
            const std::string tag = RenderId3v2(*job.Tags, version4);
            return WriteAll(fd, tag.data(), tag.size());
        }
        return true;
    case Wav:
        // WAV and the Xiph formats act only at AfterAudio; every other point returns true without
        // writing.
        return point != TagPoint::AfterAudio || WriteWavTags(run, fd, task.DestPath, *job.Tags, version4);
    case Flac:
    case Opus:
    case Vorbis:
        return point != TagPoint::AfterAudio || WriteXiphTags(run, fd, task.DestPath, task.OutputFormat, *job.Tags);
    // Output formats not listed get no tags.
    default:
        return true;
    }
}

std::string RenderId3v2(const AudioTags& tags, bool version4)
{
    TagLib::ID3v2::Tag tag;
    // Joined totals give "number/total" in one frame, as ID3v2 keeps them.
    tag.setProperties(PropertiesOf(tags));
    if (tags.Picture) {
        const TagPicture& picture = *tags.Picture;
        // addFrame gives the tag ownership of the frame, which is deleted with the tag.
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType(Text(picture.MimeType));
        frame->setDescription(Text(picture.Description));
        frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture.Type));
        frame->setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(picture.Data.data()),
                                             static_cast<unsigned int>(picture.Data.size())));
        tag.addFrame(frame);
    }
    // Id3v24 in the settings selects ID3v2.4; otherwise v2.3 is rendered.
    return Bytes(tag.render(version4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3));
}

std::string RenderRiffInfo(const AudioTags& tags)
{
    // The fields every RIFF reader knows, with the same texts as the ID3v2 chunk.
    TagLib::RIFF::Info::Tag info;
    const auto put = [&](const char* id, const std::string& value) {
        if (!value.empty())
            info.setFieldText(id, Text(value));
    };
    put("INAM", tags.Title);
    put("IART", tags.Artist);
    put("IPRD", tags.Album);
    put("IGNR", tags.Genre);
    put("ICMT", tags.Comment);
    put("ICRD", tags.Date);
    // The track goes into IPRT, the same field TagLib's INFO reader in TagReader tries first.
    put("IPRT", NumberAndTotal(tags.Track, tags.TrackTotal));
    return Bytes(info.render());
}
