#include "RenameFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0) {
        // Over NFS a link whose reply was lost is sent again and answered EEXIST: it is
        // ours when both names hold the one file.
        const int error = errno;
        struct stat linked {};
        struct stat there {};
        if (error != EEXIST || ::stat(from.c_str(), &linked) != 0 || ::stat(to.c_str(), &there) != 0
            || linked.st_dev != there.st_dev || linked.st_ino != there.st_ino) {
            errno = error;
            return false;
        }
    }
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}
