#include "EncoderLibrary.h"

#include "ThisProcess.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace {

std::mutex pathMutex;
std::string pathOverride;

std::string ExecutableFolder()
{
    const std::string program = ProgramPath();
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

template <typename Function>
bool Resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

// dlerror()'s text for the failure just seen, before another dl call replaces it.
std::string LastDlError()
{
    const char* error = ::dlerror();
    return error ? error : "unknown error";
}

} // namespace

void SetEncoderLibraryPath(const std::string& path)
{
    std::lock_guard lock(pathMutex);
    pathOverride = path;
}

std::vector<std::string> EncoderLibraryCandidates()
{
    {
        std::lock_guard lock(pathMutex);
        if (!pathOverride.empty())
            return {pathOverride};
    }
    return ProgramLibraryCandidates("lame_enc.so");
}

std::vector<std::string> ProgramLibraryCandidates(const std::string& file)
{
    // Beside the program in a build folder; in the program's own library folder once
    // installed (bin/ and lib/orlenza/ under one prefix).
    const std::string folder = ExecutableFolder();
    return {folder + "/" + file, folder + "/../" ORLENZA_LIBRARY_FOLDER "/" + file};
}

EncoderLibrary::~EncoderLibrary()
{
    Unload();
}

EncoderLibrary::LoadResult EncoderLibrary::LoadFirst(const std::vector<std::string>& paths, std::string& why)
{
    why.clear();
    LoadResult result = LoadResult::NotLoadable;
    for (const std::string& path : paths) {
        result = Load(path);
        if (result == LoadResult::Loaded)
            return result;
        // dlerror() names the file, mostly; where not, the path goes in front.
        why += (why.empty() ? "" : "; ") + (error_.starts_with(path) ? error_ : path + ": " + error_);
        if (result == LoadResult::MissingEntryPoint)
            break;
    }
    return result;
}

EncoderLibrary::LoadResult EncoderLibrary::Load(const std::string& path)
{
    Unload();
    // Every file loads the library afresh, as the writer is described; RTLD_NODELETE
    // keeps the code mapped after the last dlclose, so a batch pays the mapping and
    // relocation of lame_enc.so and libmp3lame (about a millisecond) once, not per file.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        error_ = LastDlError();
        return LoadResult::NotLoadable;
    }
    const bool complete = Resolve(handle_, "beInitStream", InitStream)
                          && Resolve(handle_, "beEncodeChunkFloatS16NI", EncodeChunkFloatS16NI)
                          && Resolve(handle_, "beDeinitStream", DeinitStream)
                          && Resolve(handle_, "beCloseStream", CloseStream)
                          && Resolve(handle_, "beWriteVBRHeader", WriteVBRHeader);
    if (!complete) {
        error_ = LastDlError();
        Unload();
        return LoadResult::MissingEntryPoint;
    }
    Resolve(handle_, "beWriteInfoTag", WriteInfoTag);
    return LoadResult::Loaded;
}

void EncoderLibrary::Unload()
{
    InitStream = nullptr;
    EncodeChunkFloatS16NI = nullptr;
    DeinitStream = nullptr;
    CloseStream = nullptr;
    WriteVBRHeader = nullptr;
    WriteInfoTag = nullptr;
    if (handle_)
        ::dlclose(handle_);
    handle_ = nullptr;
}
