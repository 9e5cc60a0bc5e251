#include "OutputName.h"

#include "NewFile.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// The longest file name the folder's file system takes, in bytes.
std::size_t NameLimit(const std::string& folder)
{
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// The path for the n-th file of a name: the path itself for n below 2.
std::string NumberedName(const std::string& path, unsigned n)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot inside a folder name is not an extension.
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        dot = path.size();
    std::string base = path.substr(nameStart, dot - nameStart);
    const std::string suffix = (n < 2 ? std::string() : " (" + std::to_string(n) + ")") + path.substr(dot);

    const std::size_t limit = NameLimit(path.substr(0, nameStart));
    if (base.size() + suffix.size() > limit) {
        std::size_t keep = limit > suffix.size() ? limit - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
            --keep; // back to the first byte of the character the cut falls in
        base.resize(keep);
    }
    return path.substr(0, nameStart) + base + suffix;
}

} // namespace

ReservedOutput ReserveOutput(const std::string& path)
{
    ReservedOutput output;
    for (unsigned n = 1;; ++n) {
        std::string candidate = NumberedName(path, n);
        output.File = CreateNewFile(candidate);
        if (output.File) {
            output.Path = std::move(candidate);
            return output;
        }
        if (errno != EEXIST) {
            output.Path = NumberedName(path, 1);
            return output;
        }
    }
}
