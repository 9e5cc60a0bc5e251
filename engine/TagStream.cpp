/*
 * Adapts a descriptor to TagLib's IOStream, with every read and write at an explicit offset and
 * position_ kept only in this object. A read-only stream fixes the file size at construction and
 * serves small reads from one read-ahead block. A writable stream asks fstat for the size each
 * time and shifts the file's tail through Move when TagLib inserts or removes bytes. The first
 * failed write or truncation is stored in error_, and every later write or truncation is skipped,
 * so the caller checks Failed once at the end.
 */
#include "TagStream.h"

#include "NewFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// What a move copies at once: big enough that a tag inserted in front of a long file
// costs few system calls.
constexpr long MoveBlock = 1 << 20;

// What a read-only stream reads at once: a tag's header and frames, or the tags at the
// end of a file, in one system call.
constexpr long ReadAheadBlock = 16 << 10;

} // namespace

TagStream::TagStream(int fd, std::string name, bool readOnly, long knownSize)
    : fd_(fd), name_(std::move(name)), readOnly_(readOnly), readOnlySize_(knownSize)
{
    // Without a known size, fstat supplies it once; if fstat fails the size is 0, and every read
    // returns empty.
    if (readOnly_ && readOnlySize_ < 0) {
        struct stat st {};
        readOnlySize_ = ::fstat(fd_, &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }
}

TagLib::FileName TagStream::name() const
{
    return name_.c_str();
}

TagLib::ByteVector TagStream::readBlock(unsigned long length)
{
    // seek does no bounds check, so a negative position can occur and is answered with an empty
    // block.
    if (length == 0 || position_ < 0)
        return {};
    // TagLib asks for blocks past the end when it searches; never allocate beyond it.
    const long available = std::max(0L, Size() - position_);
    // The request is clamped to the bytes left: with size 1000, position 990 and length 4096, only
    // 10 bytes are allocated and read.
    const auto wanted = static_cast<unsigned long>(std::min<long>(static_cast<long>(length), available));
    TagLib::ByteVector block(static_cast<unsigned int>(wanted));
    const std::size_t got = wanted == 0  ? 0
                            : readOnly_ ? ReadCached(block.data(), wanted)
                                        : ReadAt(fd_, block.data(), wanted, position_);
    block.resize(static_cast<unsigned int>(got));
    // The position advances by the bytes actually read, so a short read leaves it where TagLib
    // expects the next byte.
    position_ += static_cast<long>(got);
    return block;
}

void TagStream::writeBlock(const TagLib::ByteVector& data)
{
    WriteAt(data.data(), data.size(), position_);
    position_ += static_cast<long>(data.size());
}

void TagStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    const long at = static_cast<long>(start);
    const long size = static_cast<long>(data.size());
    const long replaced = static_cast<long>(replace);
    // When the new data differs in size from what it replaces, the tail moves first. Replacing 100
    // bytes at 0 with 150 calls Move(100, 150), then writes the 150 bytes at 0.
    if (size != replaced)
        Move(at + replaced, at + size);
    WriteAt(data.data(), data.size(), at);
    position_ = at + size;
}

void TagStream::removeBlock(unsigned long start, unsigned long length)
{
    Move(static_cast<long>(start + length), static_cast<long>(start));
}

bool TagStream::readOnly() const
{
    return readOnly_;
}

bool TagStream::isOpen() const
{
    return fd_ >= 0;
}

void TagStream::seek(long offset, Position p)
{
    switch (p) {
    case Beginning:
        position_ = offset;
        break;
    case Current:
        position_ += offset;
        break;
    case End:
        position_ = length() + offset;
        break;
    }
}

// error_ is left untouched, so a failure stays visible through Failed after TagLib calls this.
void TagStream::clear()
{
}

long TagStream::tell() const
{
    return position_;
}

long TagStream::length()
{
    return Size();
}

void TagStream::truncate(long length)
{
    if (readOnly_ || Failed())
        return;
    if (::ftruncate(fd_, length) != 0)
        Failure();
}

std::size_t TagStream::ReadCached(char* into, std::size_t wanted)
{
    const long end = position_ + static_cast<long>(wanted);
    const long cachedEnd = readAheadStart_ + static_cast<long>(readAhead_.size());
    // An empty cache has readAheadStart_ 0 and size 0, so the first read always refills it.
    if (position_ < readAheadStart_ || end > cachedEnd) {
        if (static_cast<long>(wanted) >= ReadAheadBlock)
            return ReadAt(fd_, into, wanted, position_);
        // Near the end the block reaches back, as TagLib looks for one tag before another.
        readAheadStart_ = std::max(0L, std::min(position_, readOnlySize_ - ReadAheadBlock));
        readAhead_.resize(static_cast<std::size_t>(std::min(ReadAheadBlock, readOnlySize_ - readAheadStart_)));
        readAhead_.resize(ReadAt(fd_, readAhead_.data(), readAhead_.size(), readAheadStart_));
        // A short read of the block can leave the request uncovered, so it is read directly.
        if (position_ + static_cast<long>(wanted) > readAheadStart_ + static_cast<long>(readAhead_.size()))
            return ReadAt(fd_, into, wanted, position_);
    }
    std::copy_n(readAhead_.data() + (position_ - readAheadStart_), wanted, into);
    return wanted;
}

long TagStream::Size() const
{
    if (readOnly_)
        return readOnlySize_;
    struct stat st {};
    // A writable file's size changes as tags grow, so it is not cached; a failed fstat gives 0.
    return ::fstat(fd_, &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

void TagStream::Move(long from, long to)
{
    const long end = Size();
    // With nothing to copy only a shrink remains: moving back from or past the end truncates at
    // to.
    if (from >= end || from == to) {
        if (to < from)
            truncate(to + std::max(0L, end - from));
        return;
    }
    const long count = end - from;
    std::vector<char> buffer(static_cast<std::size_t>(std::min(count, MoveBlock)));
    // Towards the end the copy runs backwards, so no byte is overwritten before it moved.
    for (long done = 0; done < count && !Failed();) {
        const long piece = std::min(count - done, MoveBlock);
        // Moving forward copies pieces of at most 1 MiB from the last one back; moving back copies
        // from the first one on.
        const long offset = to > from ? end - done - piece : from + done;
        // A short read counts as a failure, and the loop also stops once any write has failed.
        if (ReadAt(fd_, buffer.data(), static_cast<std::size_t>(piece), offset) != static_cast<std::size_t>(piece)) {
            Failure();
            break;
        }
        WriteAt(buffer.data(), static_cast<std::size_t>(piece), offset + (to - from));
        done += piece;
    }
    if (to < from)
        truncate(to + count);
}

void TagStream::WriteAt(const char* data, std::size_t size, long offset)
{
    if (readOnly_ || Failed() || size == 0)
        return;
    if (!WriteAllAt(fd_, data, size, offset))
        Failure();
}

void TagStream::Failure()
{
    // Only the first failure is kept; if errno is 0, EIO is stored so that Failed still reports
    // it.
    if (error_ == 0)
        error_ = errno != 0 ? errno : EIO;
}
