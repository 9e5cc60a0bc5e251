#pragma once

#include "lame_enc.h"

#include <string>
#include <vector>

// Where the MP3 encoder library is loaded from: lame_enc.so in the folder of the running
// executable, else in the installed library folder beside it (../lib/orlenza), unless
// pointed elsewhere (an empty path goes back to that default).
void SetEncoderLibraryPath(const std::string& path);
// The places looked at, in order; the path is the first that exists, else the first.
std::vector<std::string> EncoderLibraryCandidates();
std::string EncoderLibraryPath();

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
    void Unload();

    BEINITSTREAM InitStream = nullptr;
    BEENCODECHUNKFLOATS16NI EncodeChunkFloatS16NI = nullptr;
    BEDEINITSTREAM DeinitStream = nullptr;
    BECLOSESTREAM CloseStream = nullptr;
    BEWRITEVBRHEADER WriteVBRHeader = nullptr;
    BEWRITEINFOTAG WriteInfoTag = nullptr; // optional: null when the library lacks it

private:
    void* handle_ = nullptr;
};
