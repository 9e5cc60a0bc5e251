#include "NewFile.h"

#include <cerrno>
#include <fcntl.h>

UniqueFd CreateNewFile(const std::string& path)
{
    return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, next, size);
        if (n > 0) {
            next += n;
            size -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            errno = ENOSPC;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool WriteAllAt(int fd, const void* data, std::size_t size, std::int64_t offset)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, next, size, static_cast<off_t>(offset));
        if (n > 0) {
            next += n;
            size -= static_cast<std::size_t>(n);
            offset += n;
        } else if (n == 0) {
            errno = ENOSPC;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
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
