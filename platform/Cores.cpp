/*
 * Counts cores in the process's affinity mask; failure or zero gives 1.
 */
#include "Cores.h"

#include <sched.h>

int AvailableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    const int count = CPU_COUNT(&cores);
    return count > 0 ? count : 1;
}
