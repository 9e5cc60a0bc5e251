#pragma once

#include <string>

// Creates the folder and every missing parent. Only "/" separates components: "\" is
// part of a name, as on every Linux file system. True when the folder exists afterwards.
// A file in the way, a path longer than the system allows or a refused creation give
// false, with errno saying why.
bool CreateFolderTree(const std::string& path);
