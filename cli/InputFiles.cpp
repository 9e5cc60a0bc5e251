#include "InputFiles.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool HasAudioExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".wav" || extension == ".mp3";
}

void SearchFolder(const fs::path& folder, bool recursive, InputList& list)
{
    std::vector<std::string> found;
    std::error_code error;
    const auto options = fs::directory_options::skip_permission_denied;
    auto consider = [&](const fs::directory_entry& entry) {
        std::error_code ignored;
        if (!entry.is_directory(ignored) && HasAudioExtension(entry.path()))
            found.push_back(entry.path().string());
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(folder, options, error), end; !error && it != end;
             it.increment(error))
            consider(*it);
    } else {
        for (fs::directory_iterator it(folder, options, error), end; !error && it != end; it.increment(error))
            consider(*it);
    }
    if (error)
        list.Problems.push_back(folder.string() + ": " + error.message());
    std::sort(found.begin(), found.end());
    if (found.empty() && !error)
        list.Problems.push_back(folder.string() + ": no WAV or MP3 files in this folder");
    list.Files.insert(list.Files.end(), found.begin(), found.end());
}

} // namespace

InputList CollectInputs(const std::vector<std::string>& inputs, bool recursive)
{
    InputList list;
    for (const auto& input : inputs) {
        std::error_code error;
        const fs::path path = fs::absolute(input, error).lexically_normal();
        const auto status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            list.Problems.push_back(input + ": no such file or folder");
            continue;
        }
        if (fs::is_directory(status))
            SearchFolder(path, recursive, list);
        else
            list.Files.push_back(path.string());
    }
    return list;
}
