/*
 * Checks whether a path is a folder or a readable regular file. RegularFileProblem runs the full
 * open-and-stat check and discards the descriptor, so both report the same codes.
 */
#include "PathChecks.h"

#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RegularFileProblem(const std::string& path)
{
    int problem = 0;
    OpenRegularFile(path, &problem);
    return problem;
}

UniqueFd OpenRegularFile(const std::string& path, int* problem, std::int64_t* size)
{
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    // fstat on the open descriptor checks the very file opened, not a name that may have changed
    // since.
    const int found = !fd                                                  ? errno
                    : ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) ? 0
                                                                           : NotARegularFile;
    if (problem)
        *problem = found;
    if (found != 0)
        fd.Reset();
    else if (size)
        *size = st.st_size;
    return fd;
}

std::string RegularFileProblemText(int problem)
{
    return problem == NotARegularFile ? "not a regular file" : std::generic_category().message(problem);
}
