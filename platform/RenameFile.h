#pragma once

#include <string>

// Renames a file without ever replacing another: false (with errno set) when the new
// name exists, and on every other failure. Where the file system cannot rename without
// replacing, the file is linked under the new name (which fails on an existing name)
// and then unlinked under the old one.
bool RenameNoReplace(const std::string& from, const std::string& to);
