#pragma once

#include <string>
#include <vector>

struct InputFile {
    std::string Path;    // absolute
    std::string Below;   // the folder to make again below the output folder, ending with "/"; may be empty
    std::string Problem; // why it names nothing usable; empty for a file to probe
    std::string Named;   // with a problem: the input as named, for the message
};

struct InputList {
    std::vector<InputFile> Files;      // in conversion order, each path once, inputs with a problem among them
    std::vector<std::string> Repeated; // inputs left out as named before, as messages
};

// Expands the command line's inputs, then the paths of a list (--files-from): files are
// taken as given; folders are searched for files with the extension of a format Orlenza
// reads (any case), sorted by path, descending into subfolders when recursive. A folder
// that cannot be read is an input with a problem. Paths become absolute so the log names
// them fully. A path named twice, however it is spelt (".", "..", symbolic links, a folder
// and a file in it), is taken the first time only, and each repetition is said; hard
// links are names of their own.
// Below is the folder a file was found in below a named folder; for a listed path also
// the folders of the path as listed, as rsync --files-from keeps them: relative to the
// current folder, or, for an absolute path or one that climbs above the current folder,
// the whole absolute folder.
InputList CollectInputs(const std::vector<std::string>& named, const std::vector<std::string>& listed, bool recursive);

// Reads the paths of a list: one per line, or separated by NUL bytes; empty ones are
// left out. "-" is standard input. False, with the system's reason, when it cannot be read.
bool ReadPathList(const std::string& file, bool nulSeparated, std::vector<std::string>& paths, std::string& error);
