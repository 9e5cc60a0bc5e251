#pragma once

#include "UniqueFd.h"

#include <functional>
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

// The first of path's names above ("%s (%d)%s", n = 2, 3, ...) that names nothing now,
// without creating it: the name an output written under a temporary name is meant to
// get (PublishOutput).
// alsoTaken names names that count as taken though nothing has them yet (outputs being
// written by others).
std::string FreeOutputName(const std::string& path,
                           const std::function<bool(const std::string&)>& alsoTaken = {});

// A new, hidden file beside path to write its output into: ".NAME.XXXXXX.orlenza-part"
// in path's folder (NAME cut so that the whole fits NAME_MAX), created as ReserveOutput
// creates, never opening a file that exists. Empty File, with errno set, when none can
// be made.
ReservedOutput CreatePartFile(const std::string& path);

// Puts the whole file written under part in place under path, or under the first of
// path's numbered names that is free when path is taken meanwhile; never replaces a
// file (RenameNoReplace). Returns the name it got, empty (errno set) on a failure.
std::string PublishOutput(const std::string& part, const std::string& path);
