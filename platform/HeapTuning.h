#pragma once

// Every file's encoder allocates and frees a few hundred KiB on a new thread. With
// glibc's defaults that memory goes back to the system after each file and is faulted in
// again for the next (some 70 page faults, most of a millisecond a file); keeping it
// raises no peak, as every file needs the same again. Programs call this first thing.
void KeepHeapBetweenFiles();
