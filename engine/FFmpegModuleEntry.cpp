// The entry points of orlenza_ffmpeg.so (FFmpegModule.h); everything else in the module
// stays hidden.

#include "FFmpegModule.h"
#include "FFmpegReader.h"
#include "FFmpegSource.h"

extern "C" __attribute__((visibility("default"))) int OrlenzaFFmpegRead(FileJob* job, std::uint32_t largestDrain)
{
    return DecodeWithFFmpeg(*job, largestDrain);
}

extern "C" __attribute__((visibility("default"))) void OrlenzaFFmpegProbe(const char* path, std::uint8_t format,
                                                                          FFmpegProbeResult* result)
{
    FFmpegSource source(path, format, false);
    const std::int64_t frames = source ? source.CountFrames() : -1;
    // Counting may find the source unreadable too.
    if (!source) {
        result->Problem = source.Problem();
        return;
    }
    result->Frames = frames;
    result->Rate = source.Rate();
    result->Channels = source.Channels();
}
