#pragma once

#include <cstdint>
#include <string>

struct FileJob;

// FFmpeg's libraries bring some hundred more with them (every codec and protocol FFmpeg
// was built with); loading them took each start of a program, and of every worker
// process, about 30 ms of CPU. They and our reader over them therefore make a module of
// their own, orlenza_ffmpeg.so, loaded the first time a source needs them. It sits where
// lame_enc.so does: beside the program, or in the installed library folder.

// What the module's probe found in a source: its first audio stream's rate and channels
// and its exact length in frames (-1 when that cannot be told), or why it cannot be read.
struct FFmpegProbeResult {
    int Rate = 0;
    int Channels = 0;
    std::int64_t Frames = -1;
    std::string Problem; // empty when the source can be read
};

// The module's entry points, looked up by these names.
extern "C" {
using FFmpegReadEntry = int (*)(FileJob* job, std::uint32_t largestDrain);
using FFmpegProbeEntry = void (*)(const char* path, std::uint8_t format, FFmpegProbeResult* result);
}
inline constexpr const char* FFmpegModuleFile = "orlenza_ffmpeg.so";
inline constexpr const char* FFmpegReadEntryName = "OrlenzaFFmpegRead";
inline constexpr const char* FFmpegProbeEntryName = "OrlenzaFFmpegProbe";

// Probes path with FFmpeg's libraries (format names the one demuxer tried); a module that
// cannot be loaded is the Problem.
FFmpegProbeResult ProbeWithFFmpeg(const std::string& path, std::uint8_t format);

// Loads the module once per process; empty when loaded, else why not (each place tried).
const std::string& LoadFFmpegModule();
