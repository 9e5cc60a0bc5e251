/*
 * Raises glibc malloc's mmap and trim thresholds so freed blocks stay mapped.
 */
#include "HeapTuning.h"

#include <malloc.h>

void KeepHeapBetweenFiles()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}
