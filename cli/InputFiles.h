#pragma once

#include <string>
#include <vector>

struct InputList {
    std::vector<std::string> Files;    // absolute paths, in conversion order
    std::vector<std::string> Problems; // inputs that name nothing usable, as messages
};

// Expands the command line's inputs: files are taken as given; folders are searched for
// .wav and .mp3 files (any case), sorted by path, descending into subfolders when
// recursive. A folder that cannot be read is reported among the problems. Paths become
// absolute so the log names them fully.
InputList CollectInputs(const std::vector<std::string>& inputs, bool recursive);
