#pragma once

// Tagged sources made by the tools of the field, and tags read back by two readers that
// are not ours: TagLib's own high-level API and ffprobe.

#include <map>
#include <string>
#include <vector>

namespace testaudio {

// Tag texts by ffmpeg's names (title, artist, album, album_artist, track, disc, date,
// genre, comment, composer).
using TagTexts = std::map<std::string, std::string>;

// Every field carried by name, with texts in Latin, CJK, emoji and right-to-left script.
TagTexts EveryField();

// A small PNG made by ffmpeg; its bytes.
std::string MakeCover(const std::string& path);

// An MP3 of a short sweep with the tags (and the cover, when given) written by ffmpeg as
// an ID3v2 tag of the version asked (3 or 4).
void MakeTaggedMp3(const std::string& path, const TagTexts& tags, const std::string& cover, int id3Version,
                   double seconds = 1.0);
// A WAV file of a short sweep with the tags in a RIFF INFO list, written by ffmpeg
// (which knows no ID3v2 chunk and keeps only the INFO fields).
void MakeInfoWav(const std::string& path, const TagTexts& tags, double seconds = 1.0);
// A file of a short sweep that ffmpeg encodes with the arguments given (codec, container)
// and tags in the container's own way.
void MakeTaggedSource(const std::string& path, const std::string& encoding, const TagTexts& tags,
                      double seconds = 1.0);
// A WAV file whose tags TagLib's own WAV writer adds: an INFO list and an "ID3 " chunk
// with the picture bytes given (any bytes; TagLib does not look into them).
void MakeTagLibWav(const std::string& path, const TagTexts& tags, const std::string& picture, double seconds = 1.0);

// What TagLib reads: the properties by ffmpeg's names, as for TagTexts.
TagTexts TagLibFields(const std::string& path);
// The bytes of the front cover TagLib finds in an MP3 or WAV file's ID3v2 tag, a FLAC
// file's picture blocks or an Ogg file's Vorbis comment; empty for none.
std::string TagLibPicture(const std::string& path);
// The major version of the ID3v2 tag at the start of an MP3 file or in a WAV file's
// ID3v2 chunk, 0 for none.
int Id3v2Version(const std::string& path);

// What ffprobe reads: the container's tags and the audio stream's (where Ogg keeps its
// Vorbis comment), by ffprobe's keys (ffprobe's "encoder" left out).
TagTexts FfprobeFields(const std::string& path);
// The attached picture's bytes as ffmpeg copies them out, empty for none.
std::string FfmpegPicture(const std::string& path, const std::string& scratch);

// The names of a RIFF file's chunks, in order.
std::vector<std::string> RiffChunks(const std::string& path);
// A copy of a RIFF file without its LIST chunks: ffprobe reads a WAV file's ID3v2 chunk
// only where it finds no INFO list.
void CopyWithoutLists(const std::string& from, const std::string& to);

// The size of the ID3v2 tag in front of an MP3 file's frames (header included), 0 for
// none.
std::size_t Id3v2Size(const std::string& bytes);

} // namespace testaudio
