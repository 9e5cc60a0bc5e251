#pragma once

#include <string>
#include <vector>

struct InputFile {
    std::string Path;  // absolute
    std::string Below; // its folder below the FOLDER given, ending with "/"; empty at the top and for files given
};

struct InputList {
    std::vector<InputFile> Files;      // in conversion order, each path once
    std::vector<std::string> Problems; // inputs that name nothing usable, as messages
    std::vector<std::string> Repeated; // inputs left out as named before, as messages
};

// Expands the command line's inputs: files are taken as given; folders are searched for
// .wav and .mp3 files (any case), sorted by path, descending into subfolders when
// recursive. A folder that cannot be read is reported among the problems. Paths become
// absolute so the log names them fully. A path named twice, however it is spelt (".",
// "..", symbolic links, a folder and a file in it), is taken the first time only, and
// each repetition is said; hard links are names of their own.
InputList CollectInputs(const std::vector<std::string>& inputs, bool recursive);
