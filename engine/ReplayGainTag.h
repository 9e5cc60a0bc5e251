#pragma once

#include "FileJob.h"

#include <cstddef>
#include <optional>
#include <string>

// The MP3 encoder changes a file's level a little (by half a decibel at low bit rates), so
// an MP3 output's ReplayGain is measured on the finished file, decoded as a player decodes
// it, and written over the estimate the tag in front of its frames was made with, in the
// same room. Posts the file's ReplayGain line either way. False, with errno set, only when
// the tag could not be written.
bool RetagMp3ReplayGain(FileJob& job, int fd, std::size_t tagSize);

// An ID3v2 tag as rendered, its padding made to fill exactly size bytes; nothing when its
// frames do not fit.
std::optional<std::string> FitId3v2(const std::string& tag, std::size_t size);
