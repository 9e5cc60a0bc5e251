#include "InputFiles.h"

#include "LogLines.h"
#include "SourceFormat.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

InputFile File(const fs::path& path, std::string below)
{
    InputFile file;
    file.Path = path.string();
    file.Below = std::move(below);
    return file;
}

InputFile Unusable(const fs::path& path, std::string problem, std::string named)
{
    InputFile file = File(path, {});
    file.Problem = std::move(problem);
    file.Named = std::move(named);
    return file;
}

bool HasAudioExtension(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return extension.size() > 1 && SourceFormatOfExtension(std::string_view(extension).substr(1)) != UnknownSource;
}

// Collects the audio files of a folder, and of its subfolders when recursive. A folder
// that cannot be read is a problem of its own, and the search goes on with the others.
void Collect(const fs::path& folder, bool recursive, std::vector<fs::path>& found, InputList& list)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        // Links to folders are not followed: a link to a parent would never end.
        if (it->is_directory(ignored)) {
            if (recursive && !it->is_symlink(ignored))
                Collect(it->path(), recursive, found, list);
        } else if (HasAudioExtension(it->path())) {
            found.push_back(it->path());
        }
    }
    if (error)
        list.Files.push_back(Unusable(folder, error.message(), folder.string()));
}

// A path is the same path however it is spelt: it is compared with "." and ".." and
// symbolic links resolved. Two names of one file (hard links) are two paths.
class SeenPaths {
public:
    // True the first time; otherwise the repetition is said in the list, shown as named.
    bool FirstTime(const fs::path& path, const std::string& named, InputList& list)
    {
        std::error_code error;
        const fs::path resolved = fs::canonical(path, error);
        const auto [at, first] = firsts_.emplace(error ? path.string() : resolved.string(), path.string());
        if (first)
            return true;
        list.Repeated.push_back("leaving out " + named
                                + (named == at->second ? ": it was named before" : ": it is " + at->second + ", named before"));
        return false;
    }

private:
    std::unordered_map<std::string, std::string> firsts_; // resolved path -> the path first taken
};

// below: the folders to make again for what the folder holds at its top.
void SearchFolder(const fs::path& folder, const std::string& below, bool recursive, InputList& list, SeenPaths& seen)
{
    std::vector<fs::path> found;
    const std::size_t before = list.Files.size();
    Collect(folder, recursive, found, list);
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    if (found.empty() && list.Files.size() == before)
        list.Files.push_back(Unusable(folder, "no audio files in this folder", folder.string()));
    for (const fs::path& path : found) {
        if (!seen.FirstTime(path, path.string(), list))
            continue;
        const std::string inner = path.parent_path().lexically_relative(folder).string();
        list.Files.push_back(File(path, inner == "." ? below : below + inner + "/"));
    }
}

// What a listed path keeps of its folders: the path as listed, or the whole absolute one
// where the listed one starts at the root or climbs above the current folder (which would
// lead out of the output folder). A listed folder keeps itself.
std::string ListedFolders(const fs::path& listed, const fs::path& absolute, bool folder)
{
    fs::path kept = listed.lexically_normal();
    if (kept.is_absolute() || (!kept.empty() && *kept.begin() == ".."))
        kept = absolute.relative_path();
    if (!folder)
        kept = kept.parent_path();
    const std::string text = kept.string();
    if (text.empty() || text == ".")
        return {};
    return text.back() == '/' ? text : text + "/";
}

void CollectOne(const std::string& input, bool listed, bool recursive, InputList& list, SeenPaths& seen)
{
    std::error_code error;
    const fs::path path = fs::absolute(input, error).lexically_normal();
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        list.Files.push_back(Unusable(path, "no such file or folder", input));
        return;
    }
    const bool folder = fs::is_directory(status);
    const std::string below = listed ? ListedFolders(input, path, folder) : std::string();
    if (folder)
        SearchFolder(path, below, recursive, list, seen);
    else if (seen.FirstTime(path, input, list))
        list.Files.push_back(File(path, below));
}

} // namespace

InputList CollectInputs(const std::vector<std::string>& named, const std::vector<std::string>& listed, bool recursive)
{
    InputList list;
    list.Files.reserve(named.size() + listed.size());
    SeenPaths seen;
    for (const auto& input : named)
        CollectOne(input, false, recursive, list, seen);
    for (const auto& input : listed)
        CollectOne(input, true, recursive, list, seen);
    return list;
}

bool ReadPathList(const std::string& file, bool nulSeparated, std::vector<std::string>& paths, std::string& error)
{
    const bool standardInput = file == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemErrorText(errno);
        return false;
    }
    std::string text;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const int readError = errno;
    if (!standardInput)
        ::close(fd);
    if (got < 0) {
        error = SystemErrorText(readError);
        return false;
    }
    const char separator = nulSeparated ? '\0' : '\n';
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(separator, at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            paths.emplace_back(text, at, end - at);
        at = end + 1;
    }
    return true;
}
