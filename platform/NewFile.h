#pragma once

#include "UniqueFd.h"

#include <cstddef>
#include <string>

// Creates path as a new, empty file open for reading and writing; fails (EEXIST among
// others, in errno) rather than open a file that exists, so nothing is ever truncated.
UniqueFd CreateNewFile(const std::string& path);

// Writes all size bytes, going on after interruptions and short writes. False, with
// errno set, when the file takes no more.
bool WriteAll(int fd, const void* data, std::size_t size);
