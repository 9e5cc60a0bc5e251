#pragma once

#include "UniqueFd.h"

#include <string>

// The destination of one file, created (and so reserved) before anything is written.
struct ReservedOutput {
    UniqueFd File; // open for reading and writing; empty when it could not be created
    std::string Path;
};

// Creates the output as a new file under path or, while a file of a name exists, under
// the next of "%s (%d)%s" (the part before the file name's last ".", n = 2, 3, ..., and
// the extension): the check for a free name and the creation are one step, so a file
// that appears in between (another run, another program) is never opened, let alone
// truncated. On another failure Path stays the first name. Each name is cut to what its
// folder's file system allows (NAME_MAX bytes), at the end of the part before the
// extension and never inside a UTF-8 character, so that number and extension stay.
ReservedOutput ReserveOutput(const std::string& path);
