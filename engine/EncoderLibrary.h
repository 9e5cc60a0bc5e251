#pragma once

#include "lame_enc.h"

#include <string>
#include <vector>

// Where the MP3 encoder library is loaded from: lame_enc.so in the folder of the running
// executable, else in the installed library folder beside it (../lib/orlenza), unless
// pointed elsewhere (an empty path goes back to that default).
void SetEncoderLibraryPath(const std::string& path);
// The places looked at, in order (EncoderLibrary::LoadFirst).
std::vector<std::string> EncoderLibraryCandidates();
// Where a library of ours named file is looked for, in order: the folder of the running
// executable, then the installed library folder beside it (../lib/orlenza).
std::vector<std::string> ProgramLibraryCandidates(const std::string& file);

// One load of the encoder library with its entry points; unloaded when this goes.
class EncoderLibrary {
public:
    enum class LoadResult {
        Loaded,
        NotLoadable,       // missing file, or not a library we can load
        MissingEntryPoint, // one of the five required entry points is missing
    };

    EncoderLibrary() = default;
    EncoderLibrary(const EncoderLibrary&) = delete;
    EncoderLibrary& operator=(const EncoderLibrary&) = delete;
    ~EncoderLibrary();

    LoadResult Load(const std::string& path);
    // Loads the first of the paths that loads, in order. A library that lacks an entry
    // point ends the search: a file of that name was put there. For any result but
    // Loaded, why says each place tried in dlerror()'s words, "; " between them.
    LoadResult LoadFirst(const std::vector<std::string>& paths, std::string& why);
    void Unload();

    BEINITSTREAM InitStream = nullptr;
    BEENCODECHUNKFLOATS16NI EncodeChunkFloatS16NI = nullptr;
    BEDEINITSTREAM DeinitStream = nullptr;
    BECLOSESTREAM CloseStream = nullptr;
    BEWRITEVBRHEADER WriteVBRHeader = nullptr;
    BEWRITEINFOTAG WriteInfoTag = nullptr; // optional: null when the library lacks it

private:
    void* handle_ = nullptr;
    std::string error_; // dlerror() of the last failed Load
};
