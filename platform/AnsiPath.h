#pragma once

#include <string>

// Paths are UTF-8 bytes on Linux, which is what libsndfile and the encoder's tag writer
// take; every valid file name converts, so this is a plain copy kept as the one place
// where a path is handed to a narrow-path library.
inline std::string ToAnsiPath(const std::string& path) { return path; }
