/*
 * Loads the FFmpeg module the first time a probe, a read or LoadFFmpegModule needs it, looking in
 * each of the program's library folders in turn. The one static Module keeps either both entry
 * points or why none was found. Probing and reading go through those entry points; without them,
 * each reports that reason.
 */
#include "FFmpegModule.h"

#include "EffectsChain.h"
#include "EncoderLibrary.h"
#include "FFmpegReader.h"
#include "FileJob.h"
#include "LogLines.h"

#include <dlfcn.h>

namespace {

struct Module {
    FFmpegReadEntry Read = nullptr;
    FFmpegProbeEntry Probe = nullptr;
    std::string Problem;
};

Module LoadModule()
{
    Module module;
    std::string tried;
    for (const std::string& path : ProgramLibraryCandidates(FFmpegModuleFile)) {
        // Never unloaded: FFmpeg's libraries keep state of their own until the process ends.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            // The failure for each path is appended, with "; " between, so Problem names every
            // place tried.
            tried += (tried.empty() ? "" : "; ") + std::string(error ? error : path + ": cannot be loaded");
            continue;
        }
        module.Read = reinterpret_cast<FFmpegReadEntry>(::dlsym(handle, FFmpegReadEntryName));
        module.Probe = reinterpret_cast<FFmpegProbeEntry>(::dlsym(handle, FFmpegProbeEntryName));
        if (module.Read && module.Probe)
            return module;
        // A library with only one of the two entry points is dropped whole and the next path is
        // tried.
        module = {};
        tried += (tried.empty() ? "" : "; ") + path + ": not Orlenza's FFmpeg module";
    }
    module.Problem = "FFmpeg's libraries cannot be loaded (" + tried + ")";
    return module;
}

const Module& TheModule()
{
    // Initialised once, thread-safely, on the first call; a failed load is never retried within
    // the process.
    static const Module module = LoadModule();
    return module;
}

} // namespace

const std::string& LoadFFmpegModule()
{
    return TheModule().Problem;
}

FFmpegProbeResult ProbeWithFFmpeg(const std::string& path, std::uint8_t format)
{
    const Module& module = TheModule();
    FFmpegProbeResult result;
    if (!module.Probe)
        result.Problem = module.Problem;
    else
        module.Probe(path.c_str(), format, &result);
    return result;
}

int ReadFFmpeg(FileJob& job)
{
    const Module& module = TheModule();
    // LargestDrain lets the reader size its blocks so the chain's input can still drain beside
    // them.
    if (module.Read)
        return module.Read(&job, LargestDrain());
    const CConversionTask& task = job.Task();
    job.Run->PostLogf(LogError, LogText::CouldNotOpenFile, task.SourcePath.c_str());
    job.Run->PostReason(ReasonText::CannotOpen, task.SourcePath.c_str(), module.Problem.c_str());
    return 0;
}
