/*
 * Reads this process's usable core count and its executable's path from the kernel.
 */
#include "ThisProcess.h"

#include <sched.h>
#include <unistd.h>

int AvailableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    const int count = CPU_COUNT(&cores);
    return count > 0 ? count : 1;
}

std::string ProgramPath()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // A result that fills the whole buffer may be cut off, so it counts as unreadable.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}
