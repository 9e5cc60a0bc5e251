#pragma once

#include <taglib/tiostream.h>

#include <string>
#include <vector>

// TagLib's view of a file we hold open: every read and write goes through the
// descriptor given, at explicit offsets, and the descriptor stays the caller's. So tags
// reach exactly the file that was reserved or opened, whatever its name meanwhile
// stands for. A write that fails is remembered (Failed, Error) rather than lost.
class TagStream final : public TagLib::IOStream {
public:
    // A read-only stream of a file whose size is known asks the system for it no more.
    TagStream(int fd, std::string name, bool readOnly, long knownSize = -1);

    bool Failed() const { return error_ != 0; }
    int Error() const { return error_; } // errno of the first failed write or truncation

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    void clear() override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    // Moves the bytes from `from` to the end of the file to `to`.
    void Move(long from, long to);
    void WriteAt(const char* data, std::size_t size, long offset);
    void Failure();
    long Size() const;
    std::size_t ReadCached(char* into, std::size_t wanted);

    int fd_;
    std::string name_;
    bool readOnly_;
    long position_ = 0;
    int error_ = 0;
    // A read-only stream's size, and the block last read ahead: TagLib reads tags in
    // pieces of a few bytes, and every system call counts when a folder of thousands of
    // files is probed.
    long readOnlySize_ = 0;
    std::vector<char> readAhead_;
    long readAheadStart_ = 0;
};
