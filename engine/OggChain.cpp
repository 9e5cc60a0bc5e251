/*
 * Splits a chained Ogg file into byte ranges, one per link, by walking every page header from the
 * start, then lets libsndfile open one range as if it were a whole file. OggLinks reads each
 * page's header and segment table to get its length and its beginning-of-stream flag. OggLink
 * gives libsndfile static callbacks that receive the OggLink itself as user data. They turn
 * positions within the range, kept in at_, into offsets in the shared fd.
 */
#include "OggChain.h"

#include "NewFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t PageHeader = 27;
constexpr unsigned BeginsStream = 2;

struct Page {
    bool Begins = false;       // the first page of a stream
    std::int64_t Bytes = 0;    // header, segment table and body
};

// The page at offset, or nothing where none begins.
bool ReadPage(int fd, std::int64_t offset, Page& page)
{
    // Room for the fixed header plus the largest segment table (one length byte per segment, at
    // most 255), so one read gives the page's whole length.
    unsigned char header[PageHeader + 255];
    const std::size_t got = ReadAt(fd, header, sizeof header, offset);
    // Byte 4 is the stream structure version; only version 0 is taken for a page.
    if (got < PageHeader || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
        return false;
    const unsigned segments = header[26];
    if (got < PageHeader + segments)
        return false;
    std::int64_t body = 0;
    for (unsigned i = 0; i < segments; ++i)
        body += header[PageHeader + i];
    page.Begins = (header[5] & BeginsStream) != 0;
    page.Bytes = static_cast<std::int64_t>(PageHeader + segments) + body;
    return true;
}

} // namespace

std::vector<ByteRange> OggLinks(int fd)
{
    struct stat st {};
    Page page;
    if (::fstat(fd, &st) != 0 || !ReadPage(fd, 0, page))
        return {};
    // Every page header is read: the links of a file joined from copies of one recording
    // share their stream's serial number, so nothing shorter tells a chain.
    const std::int64_t size = st.st_size;
    std::vector<ByteRange> links{{0, size}};
    bool inBeginnings = true; // still among the first pages of the current link
    std::int64_t at = 0;
    // The walk stops at the first offset where no page parses; the last range still runs to the
    // file's size.
    while (at < size && ReadPage(fd, at, page)) {
        // Only a beginning page that follows a non-beginning page opens a new link, so several
        // streams starting together stay in one link.
        if (page.Begins && !inBeginnings) {
            links.back().End = at;
            links.push_back({at, size});
        }
        inBeginnings = page.Begins;
        at += page.Bytes;
    }
    return links;
}

OggLink::OggLink(int fd, ByteRange range) : fd_(fd), range_(range)
{
    SF_VIRTUAL_IO io{&OggLink::Length, &OggLink::Seek, &OggLink::Read, &OggLink::Write, &OggLink::Tell};
    file_.reset(sf_open_virtual(&io, SFM_READ, &info_, this));
}

std::int64_t OggLink::Frames() const
{
    return file_ ? KnownFrames(info_) : 0;
}

sf_count_t OggLink::Length(void* self)
{
    const auto* link = static_cast<OggLink*>(self);
    return link->range_.End - link->range_.Begin;
}

sf_count_t OggLink::Seek(sf_count_t offset, int whence, void* self)
{
    auto* link = static_cast<OggLink*>(self);
    // Any whence other than SEEK_CUR and SEEK_END counts from the range's start; a 10-byte seek
    // past the end of a 550-byte range lands at 550.
    const std::int64_t base = whence == SEEK_CUR ? link->at_ : whence == SEEK_END ? Length(self) : 0;
    link->at_ = std::clamp<std::int64_t>(base + offset, 0, Length(self));
    return link->at_;
}

sf_count_t OggLink::Read(void* into, sf_count_t count, void* self)
{
    auto* link = static_cast<OggLink*>(self);
    // A read never runs past the range into the next link.
    const std::int64_t wanted = std::clamp<std::int64_t>(count, 0, Length(self) - link->at_);
    const std::size_t got = ReadAt(link->fd_, into, static_cast<std::size_t>(wanted), link->range_.Begin + link->at_);
    link->at_ += static_cast<std::int64_t>(got);
    return static_cast<sf_count_t>(got);
}

sf_count_t OggLink::Write(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t OggLink::Tell(void* self)
{
    return static_cast<OggLink*>(self)->at_;
}

std::int64_t KnownFrames(const SF_INFO& info)
{
    // Rejects a zero channel count before the division, and frame counts whose samples would
    // overflow a 64-bit count.
    const bool known = info.channels > 0 && info.frames >= 0 && info.frames < SF_COUNT_MAX
        && info.frames <= std::numeric_limits<std::int64_t>::max() / info.channels;
    return known ? info.frames : 0;
}
