#pragma once

#include "SndFileHandle.h"

#include <cstdint>
#include <vector>

// Ogg streams chained one after another in one file (joined recordings, a radio
// stream's programmes): libsndfile reads the first and takes it for the whole file. Each
// link is read on its own here.

struct ByteRange {
    std::int64_t Begin = 0;
    std::int64_t End = 0; // past the last byte
};

// Where each link of the Ogg file open as fd begins and ends, in order; one range over
// the whole file when it is not chained, none when it is no Ogg file. A link begins with
// the pages that start its streams (flagged "beginning of stream") after pages of the one
// before.
std::vector<ByteRange> OggLinks(int fd);

// One link opened by libsndfile through a window onto the file: the link reads as a file
// of its own. fd must stay open while this lives.
class OggLink {
public:
    OggLink(int fd, ByteRange range);
    OggLink(const OggLink&) = delete;
    OggLink& operator=(const OggLink&) = delete;

    SNDFILE* File() const { return file_.get(); } // null when libsndfile cannot open it
    const SF_INFO& Info() const { return info_; }
    // Its frames when libsndfile can tell them, else 0.
    std::int64_t Frames() const;

private:
    static sf_count_t Length(void* self);
    static sf_count_t Seek(sf_count_t offset, int whence, void* self);
    static sf_count_t Read(void* into, sf_count_t count, void* self);
    static sf_count_t Write(const void* from, sf_count_t count, void* self);
    static sf_count_t Tell(void* self);

    int fd_;
    ByteRange range_;
    std::int64_t at_ = 0; // within the range
    SF_INFO info_{};
    SndFileHandle file_;
};

// The frames libsndfile can tell of an open file, 0 when it cannot (SF_COUNT_MAX stands
// for a length it does not know).
std::int64_t KnownFrames(const SF_INFO& info);
