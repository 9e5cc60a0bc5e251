/*
 * Wraps the POSIX create, write and positioned read and write calls so that each moves a whole
 * buffer. WriteAll and WriteAllAt share WriteWhole's retry loop and differ only in the lambda that
 * issues each write. That lambda is given the bytes done so far, so pwrite can advance its own
 * offset while the file position stays put. ReadAt runs its own loop and stops at the end of the
 * file.
 */
#include "NewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

UniqueFd CreateNewFile(const std::string& path)
{
    return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
}

namespace {

// Hands write the rest until all is written, going on after interruptions and short
// writes; a write that takes nothing means the file is full.
template <typename Write>
bool WriteWhole(const void* data, std::size_t size, Write write)
{
    const char* next = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(next + done, size - done, done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            errno = ENOSPC;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace

bool WriteAll(int fd, const void* data, std::size_t size)
{
    return WriteWhole(data, size, [fd](const char* from, std::size_t count, std::size_t) {
        return ::write(fd, from, count);
    });
}

bool WriteAllAt(int fd, const void* data, std::size_t size, std::int64_t offset)
{
    return WriteWhole(data, size, [fd, offset](const char* from, std::size_t count, std::size_t done) {
        // Example: a write at offset 100 whose first pwrite took 30 bytes continues at offset 130
        // with the rest.
        return ::pwrite(fd, from, count, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

std::size_t ReadAt(int fd, void* into, std::size_t size, std::int64_t offset)
{
    char* next = static_cast<char*>(into);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, next + got, size - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return got;
}
