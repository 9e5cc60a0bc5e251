#pragma once

#include "UniqueFd.h"

#include <cstdint>
#include <string>

// True when path names a folder (following links).
bool IsFolder(const std::string& path);

// What keeps path from being read as a regular file: 0 when nothing does, the errno of
// the failed open, or NotARegularFile for a folder, pipe or device. The file is opened
// without blocking (a pipe with no writer would wait forever) and closed again.
inline constexpr int NotARegularFile = -1;
int RegularFileProblem(const std::string& path);

// The same check, keeping the file open for reading when it passes; otherwise an empty
// descriptor, with the problem stored where given. size gets the file's size.
UniqueFd OpenRegularFile(const std::string& path, int* problem = nullptr, std::int64_t* size = nullptr);

// A problem of the two above in words: "not a regular file", or the system's text.
std::string RegularFileProblemText(int problem);
