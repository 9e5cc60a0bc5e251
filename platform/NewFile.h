#pragma once

#include "UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Creates path as a new, empty file open for reading and writing; fails (EEXIST among
// others, in errno) rather than open a file that exists, so nothing is ever truncated.
UniqueFd CreateNewFile(const std::string& path);

// Writes all size bytes, going on after interruptions and short writes. False, with
// errno set, when the file takes no more.
bool WriteAll(int fd, const void* data, std::size_t size);

// The same at an offset, leaving the file position alone.
bool WriteAllAt(int fd, const void* data, std::size_t size, std::int64_t offset);

// Reads up to size bytes from offset, going on after interruptions and short reads;
// returns how many were read: fewer at the end of the file or on an error.
std::size_t ReadAt(int fd, void* into, std::size_t size, std::int64_t offset);
