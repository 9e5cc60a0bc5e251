#pragma once

// Audio and file helpers for the tests: signals are generated here, never committed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace testaudio {

// A fresh folder under the system temp folder, removed with its contents at the end
// of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

enum class Signal {
    Sine,     // 440 Hz (+110 Hz per channel), 0.5 of full scale
    Sweep,    // logarithmic 50 Hz ... rate/2.2, 0.7 of full scale
    Noise,    // white noise, 0.5 of full scale, fixed seed
    Silence,
    Extremes, // alternating full-scale extremes and zero
    Music,    // a chord of harmonic notes every quarter second, struck and fading, over a
              // soft hiss: what a variable-bit-rate encoder spends about its nominal rate on
};

// Interleaved samples in [-1, 1): frames x channels.
std::vector<double> Generate(Signal signal, int rate, int channels, std::int64_t frames,
                             std::uint32_t seed = 1);

// Writes a sound file with libsndfile; format is a full SF_FORMAT_* code (for example
// SF_FORMAT_WAV | SF_FORMAT_PCM_16). Throws on failure.
void WriteSoundFile(const std::string& path, int format, int rate, int channels,
                    const std::vector<double>& samples);
// Shorthand: a WAV file of the given signal.
void WriteWav(const std::string& path, int rate, int channels, std::int64_t frames,
              Signal signal = Signal::Sine, int subformat = 0x0002 /* PCM_16 */);

struct SoundFile {
    int Rate = 0;
    int Channels = 0;
    int Format = 0;
    std::int64_t Frames = 0;
    std::vector<std::int32_t> Samples; // interleaved, full-scale 32-bit
};
// Reads any file libsndfile can open. Throws on failure.
SoundFile ReadSoundFile(const std::string& path);

// Runs a shell command, returns its exit status and (optionally) its standard output.
int Run(const std::string& command, std::string* output = nullptr);
// Quotes a path for the shell.
std::string Quote(const std::string& text);

// Decodes an MP3 file with the mpg123 command-line tool (gapless, 16-bit) into a WAV
// file next to it and reads that back; the independent view of what a player plays.
SoundFile DecodeMp3WithTool(const std::string& mp3Path);

// Decodes the first audio stream of any file with the ffmpeg command-line tool into a WAV
// file next to it (options go to the output: "-c:a pcm_s16le" for 16-bit samples; 32-bit
// by default) and reads that back.
SoundFile DecodeWithTool(const std::string& path, const std::string& options = "-c:a pcm_s32le");
// The frames the ffmpeg tool decodes from the file's first audio stream.
std::int64_t FramesDecodedByTool(const std::string& path);

// Encodes a WAV file with the lame command-line tool; options are passed as given
// (for example "-t -b 128" or "-m m"). Throws on failure.
void EncodeMp3WithTool(const std::string& wavPath, const std::string& mp3Path,
                       const std::string& options = "");
// An MP3 file of the given signal, encoded by the lame tool from a WAV file written
// beside it and removed afterwards. Throws on failure.
void WriteMp3(const std::string& path, int rate, int channels, std::int64_t frames, Signal signal,
              const std::string& lameOptions);

// Writes the bytes as the whole content of the file. Throws on failure.
void WriteBytes(const std::string& path, const std::string& bytes);
// The whole content of a file. Throws on failure.
std::string ReadBytes(const std::string& path);
// Bytes from a fixed-seed generator: the same "random" file on every run.
std::string RandomBytes(std::size_t count, std::uint32_t seed = 7);
// Whether LAME's Info (CBR) or Xing tag is there: it sits right after the first frame's
// side information.
bool HasInfoTag(const std::string& mp3Bytes);

// Size and content hash of every regular file under folder, by path relative to it:
// taken before and after a run, it shows that nothing already there was changed, moved
// or removed.
std::map<std::string, std::string> FileHashes(const std::string& folder);

// The first audio stream's entries as ffprobe reports them (codec_name, sample_rate,
// channels, bit_rate, ...), by key; empty when ffprobe fails.
std::map<std::string, std::string> ProbeWithTool(const std::string& path);

// The file an output is written into: while it is written, its hidden part file beside
// the name (".NAME.XXXXXX.orlenza-part"), else the name itself once it has it; empty
// when neither is there.
std::string OutputInProgress(const std::string& path);

// Polls until the condition holds; false when it does not within the time limit.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The process may write no file beyond a limit for the scope: a full disk without
// privileges, for root too. The signal that would otherwise kill the process is ignored,
// so writes past the limit fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False when the limit could not be set.
    bool Active() const { return active_; }

private:
    rlimit saved_{};
    bool restore_ = false;
    bool active_ = false;
    void (*oldHandler_)(int) = nullptr;
};

} // namespace testaudio
