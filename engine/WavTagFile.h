#pragma once

#include <taglib/wavfile.h>

// TagLib's WAV file with the chunk operations it keeps to itself: where the ID3v2 chunk
// starts (for telling whether TagLib read all of it), and chunks written by name, so a
// tag goes into the "id3 " chunk most tools read and write.
class WavTagFile final : public TagLib::RIFF::WAV::File {
public:
    WavTagFile(TagLib::IOStream* stream, bool readProperties) : File(stream, readProperties) {}

    // The offset of the first ID3v2 chunk's data, -1 without one.
    long Id3ChunkOffset()
    {
        for (unsigned int i = 0; i < chunkCount(); ++i) {
            const TagLib::ByteVector name = chunkName(i);
            if (name == "id3 " || name == "ID3 ")
                return static_cast<long>(chunkOffset(i));
        }
        return -1;
    }

    // Appends a chunk after the last one (replaces the one of its name, but for "LIST",
    // of which a file may hold several) and updates the RIFF size.
    void AppendChunk(const TagLib::ByteVector& name, const TagLib::ByteVector& data)
    {
        setChunkData(name, data, name == "LIST");
    }
};
