#pragma once

#include "AudioTags.h"
#include "SourceFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Pictures above this are left out: a cover is a few hundred KiB, and no picture block
// of a FLAC file holds more.
inline constexpr std::size_t MaxPictureBytes = 16u << 20;

// What to read beside the tags' texts.
struct TagReading {
    bool Picture = true; // the front cover (else the first picture)
    bool Audio = false;  // the codec and bit rate, for showing them
};

// A file's tags as TagLib read them.
struct FileTags {
    AudioTags Tags;
    std::vector<std::string> Problems; // LogWarning lines: what was left out, and why
    std::string Codec;                 // "MPEG-1 Layer 3", "PCM 16-bit", ...; empty when not known
    std::uint32_t Kbps = 0;            // the audio's bit rate, 0 when not known
};

// Reads the tags of the file at path with TagLib, through a descriptor of its own
// opened without blocking. A WAV file's RIFF INFO list and ID3v2 chunk are read
// together, an MP3 file's ID3v2, APE and ID3v1 tags as TagLib ranks them, and every
// other type TagLib knows (by extension, else by content) through its own tags. A file
// TagLib does not know or cannot parse gives no tags, and a problem only where it holds
// tags: an ID3v2 tag TagLib could not read, or could read only in part. Keys that describe
// the source file rather than its music (the encoding software, gain and gapless values
// of the old encoding) are left out.
FileTags ReadFileTags(const std::string& path, TagReading what = {});
// The same through a descriptor open for reading (read with pread, so its offset stays)
// of a file of size bytes, whose content SniffSource told.
FileTags ReadFileTags(int fd, std::int64_t size, const std::string& path, SourceFormat content, TagReading what = {});
