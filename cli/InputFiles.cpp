#include "InputFiles.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

bool HasAudioExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".wav" || extension == ".mp3";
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
        list.Problems.push_back(folder.string() + ": " + error.message());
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
    std::map<std::string, std::string> firsts_; // resolved path -> the path first taken
};

void SearchFolder(const fs::path& folder, bool recursive, InputList& list, SeenPaths& seen)
{
    std::vector<fs::path> found;
    const std::size_t problems = list.Problems.size();
    Collect(folder, recursive, found, list);
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    if (found.empty() && list.Problems.size() == problems)
        list.Problems.push_back(folder.string() + ": no WAV or MP3 files in this folder");
    for (const fs::path& path : found) {
        if (!seen.FirstTime(path, path.string(), list))
            continue;
        const std::string below = path.parent_path().lexically_relative(folder).string();
        list.Files.push_back({path.string(), below == "." ? std::string() : below + "/"});
    }
}

} // namespace

InputList CollectInputs(const std::vector<std::string>& inputs, bool recursive)
{
    InputList list;
    SeenPaths seen;
    for (const auto& input : inputs) {
        std::error_code error;
        const fs::path path = fs::absolute(input, error).lexically_normal();
        const auto status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            list.Problems.push_back(input + ": no such file or folder");
            continue;
        }
        if (fs::is_directory(status))
            SearchFolder(path, recursive, list, seen);
        else if (seen.FirstTime(path, input, list))
            list.Files.push_back({path.string(), {}});
    }
    return list;
}
