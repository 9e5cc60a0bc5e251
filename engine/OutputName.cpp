/*
 * Chooses and claims output names: numbered variants of a path, a hidden part file beside it, and
 * the rename that publishes a finished part. NumberedName builds every candidate, cutting the base
 * name to the folder's limit so that " (n)" and the extension stay. ReserveOutput and
 * CreatePartFile create through CreateNewFile and retry only on EEXIST, and PublishOutput does the
 * same through RenameNoReplace. FreeOutputName only looks with lstat, so the name it returns can
 * be taken before it is used.
 */
#include "OutputName.h"

#include "NewFile.h"
#include "RenameFile.h"

#include <cerrno>
#include <string_view>
#include <climits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest file name the folder's file system takes, in bytes.
std::size_t NameLimit(const std::string& folder)
{
    // An empty folder part means the current folder; a pathconf result of -1 (no limit known, or
    // an error) falls back to NAME_MAX.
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
    // Example: in "a.b/song" the dot at 1 lies before the name at 4, so the name has no extension.
    if (dot == std::string::npos || dot < nameStart)
        dot = path.size();
    std::string base = path.substr(nameStart, dot - nameStart);
    // Example: "out/Song.mp3" with n = 3 gives base "Song" and suffix " (3).mp3".
    const std::string suffix = (n < 2 ? std::string() : " (" + std::to_string(n) + ")") + path.substr(dot);

    const std::size_t limit = NameLimit(path.substr(0, nameStart));
    if (base.size() + suffix.size() > limit) {
        // When the suffix alone exceeds the limit, keep is 0 and the base is dropped.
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
        // Any failure other than a taken name ends the search with File empty and errno as the
        // creation left it.
        if (errno != EEXIST) {
            output.Path = NumberedName(path, 1);
            return output;
        }
    }
}

std::string FreeOutputName(const std::string& path, const std::function<bool(const std::string&)>& alsoTaken)
{
    for (unsigned n = 1;; ++n) {
        std::string candidate = NumberedName(path, n);
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT && !(alsoTaken && alsoTaken(candidate)))
            return candidate;
        // Bounds the search when lstat keeps failing with something other than ENOENT.
        if (n > 1000000) // a folder that cannot be read: the creation says why
            return NumberedName(path, 1);
    }
}

ReservedOutput CreatePartFile(const std::string& path)
{
    constexpr std::string_view suffix = ".orlenza-part";
    constexpr std::size_t randomLength = 6;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = path.substr(0, nameStart);
    std::string name = path.substr(nameStart);
    const std::size_t limit = NameLimit(folder);
    const std::size_t overhead = 2 + randomLength + suffix.size(); // two dots, the random part, the suffix
    // A limit no larger than the overhead leaves the name uncut.
    if (limit > overhead && name.size() > limit - overhead) {
        std::size_t keep = limit - overhead;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        name.resize(keep);
    }
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Each thread seeds its own generator once.
    thread_local std::mt19937 random{std::random_device{}()};
    // sizeof letters counts the terminating NUL, hence - 2 for the index of the last letter.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    ReservedOutput part;
    // After 100 colliding names File stays empty and errno is EEXIST from the last attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "." + name + ".";
        for (std::size_t i = 0; i < randomLength; ++i)
            candidate += letters[pick(random)];
        candidate += suffix;
        part.File = CreateNewFile(candidate);
        if (part.File) {
            part.Path = std::move(candidate);
            return part;
        }
        if (errno != EEXIST)
            return part;
    }
    return part;
}

std::string PublishOutput(const std::string& part, const std::string& path)
{
    for (unsigned n = 1;; ++n) {
        std::string candidate = NumberedName(path, n);
        if (RenameNoReplace(part, candidate))
            return candidate;
        if (errno != EEXIST)
            return {};
    }
}
