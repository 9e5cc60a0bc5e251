/*
 * Shared test machinery: signal generation, and WAV and MP3 writing through libsndfile and lame.
 * It decodes through mpg123 and ffmpeg, probes through ffprobe, runs shell commands with quoting,
 * and offers byte-level file helpers, a self-removing temporary folder and a scoped file-size
 * limit. Generate feeds WriteWav, which feeds WriteMp3. The tool decoders write a WAV beside their
 * input, read it back with ReadSoundFile and delete it. Every external tool goes through Run, so
 * every path in a command must pass through Quote.
 */
#include "TestAudio.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testaudio {

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place and creates the folder, so the string must be writable. A
    // failure throws before path_ is set.
    std::string pattern = (std::filesystem::temp_directory_path() / "orlenza-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Every error code is ignored, so the destructor never throws; anything it cannot remove is
    // left behind.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<double> Generate(Signal signal, int rate, int channels, std::int64_t frames,
                             std::uint32_t seed)
{
    // Samples are interleaved frame by frame. A fixed seed makes every signal repeatable, but
    // Music's noise also depends on the channel count, because the channels draw from the
    // generator in turn.
    std::vector<double> out(static_cast<std::size_t>(frames * channels));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    const double pi = 3.14159265358979323846;
    // Kept below half the rate so that harmonics and the sweep's end stay under Nyquist: 44100 Hz
    // gives about 20045 Hz.
    const double top = rate / 2.2;
    // Music: chords as semitones above A2, and a low-passed noise per channel.
    constexpr int chords[][3] = {{0, 4, 7}, {5, 9, 12}, {7, 11, 14}, {3, 7, 10},
                                 {0, 3, 7}, {8, 12, 15}, {2, 5, 9}, {7, 10, 14}};
    std::vector<double> hiss(static_cast<std::size_t>(std::max(channels, 0)), 0.0);
    for (std::int64_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            switch (signal) {
            case Signal::Music: {
                // There are four beats a second. The envelope rises linearly over 5 ms (into * 200
                // reaches 1) and then decays as exp(-4 into). The eight chords repeat every two
                // seconds.
                const auto beat = static_cast<std::size_t>(t * 4);
                const double into = t - static_cast<double>(beat) / 4;
                const double envelope = std::min(1.0, into * 200) * std::exp(-4 * into);
                for (int n = 0; n < 3; ++n) {
                    // The right channel plays the chord's root an octave higher.
                    const int semitones = chords[beat % 8][n] + (c % 2 == 1 && n == 0 ? 12 : 0);
                    // 12 semitones above 110 Hz gives 220 Hz. Harmonics 1 to 8 are added at 0.09/h
                    // while they stay under top.
                    const double note = 110.0 * std::pow(2.0, semitones / 12.0);
                    for (int h = 1; h <= 8 && note * h < top; ++h)
                        v += envelope * 0.09 / h * std::sin(2 * pi * note * h * t + 0.7 * h + n);
                }
                double& soft = hiss[static_cast<std::size_t>(c)];
                // A one-pole low-pass per channel, whose state carries over from frame to frame in
                // hiss.
                soft = 0.97 * soft + 0.03 * uniform(random);
                v += 0.6 * soft + 0.004 * uniform(random);
                break;
            }
            case Signal::Sine:
                // Channel 0 plays 440 Hz, channel 1 plays 550 Hz, and each further channel is 110
                // Hz higher.
                v = 0.5 * std::sin(2 * pi * (440.0 + 110.0 * c) * t);
                break;
            case Signal::Sweep: {
                // The phase is the integral of 50·e^(kt), so the frequency runs from 50 Hz to top
                // over the whole signal. max(1, frames) keeps the length nonzero, and each channel
                // is offset by 0.3 rad.
                const double length = std::max<double>(1.0, static_cast<double>(frames)) / rate;
                const double k = std::log(top / 50.0) / length;
                v = 0.7 * std::sin(2 * pi * 50.0 * (std::exp(k * t) - 1) / k + c * 0.3);
                break;
            }
            case Signal::Noise:
                v = uniform(random);
                break;
            case Signal::Silence:
                v = 0;
                break;
            case Signal::Extremes: {
                constexpr std::array<double, 3> cycle = {1.0, -1.0, 0.0};
                // Frame 0 gives 1.0 on channel 0 and -1.0 on channel 1; each frame then steps one
                // place through the cycle.
                v = cycle[static_cast<std::size_t>((f + c) % 3)];
                break;
            }
            }
            out[static_cast<std::size_t>(f * channels + c)] = v;
        }
    }
    return out;
}

void WriteSoundFile(const std::string& path, int format, int rate, int channels,
                    const std::vector<double>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // Full-scale +1.0 must not wrap around in integer formats.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Samples are taken as whole interleaved frames, so channels must be nonzero.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    if (sf_writef_double(file, samples.data(), frames) != frames) {
        sf_close(file);
        throw std::runtime_error("short write to " + path);
    }
    sf_close(file);
}

void WriteWav(const std::string& path, int rate, int channels, std::int64_t frames,
              Signal signal, int subformat)
{
    WriteSoundFile(path, SF_FORMAT_WAV | subformat, rate, channels,
                   Generate(signal, rate, channels, frames));
}

SoundFile ReadSoundFile(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    SoundFile sound;
    sound.Rate = info.samplerate;
    sound.Channels = info.channels;
    sound.Format = info.format;
    sound.Frames = info.frames;
    sound.Samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    // Reads the samples as 32-bit integers, then trims the vector to the frames actually read.
    const sf_count_t got = sf_readf_int(file, sound.Samples.data(), info.frames);
    sf_close(file);
    sound.Samples.resize(static_cast<std::size_t>(got * info.channels));
    return sound;
}

int Run(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer{};
    std::string text;
    std::size_t n;
    // The pipe is drained to EOF before pclose, so a child with a lot of output never blocks on a
    // full pipe. Only stdout is captured unless the command redirects stderr.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (output)
        *output = std::move(text);
    // Returns -1 both when popen fails and when the child did not exit normally, for example when
    // a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds a single-quoted POSIX shell word. An embedded quote closes the quoting, is escaped and
// reopens it, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

SoundFile DecodeMp3WithTool(const std::string& mp3Path)
{
    const std::string wavPath = mp3Path + ".decoded.wav";
    const int status = Run("mpg123 -q -w " + Quote(wavPath) + " " + Quote(mp3Path) + " 2>&1");
    if (status != 0)
        throw std::runtime_error("mpg123 could not decode " + mp3Path);
    SoundFile sound = ReadSoundFile(wavPath);
    std::filesystem::remove(wavPath);
    return sound;
}

SoundFile DecodeWithTool(const std::string& path, const std::string& options)
{
    const std::string wavPath = path + ".ffmpeg.wav";
    // Only the first audio stream is decoded. options come before -f wav, so they choose the
    // output codec.
    const int status = Run("ffmpeg -v error -y -i " + Quote(path) + " -map 0:a:0 " + options + " -f wav "
                           + Quote(wavPath) + " 2>&1");
    if (status != 0)
        throw std::runtime_error("ffmpeg could not decode " + path);
    SoundFile sound = ReadSoundFile(wavPath);
    std::filesystem::remove(wavPath);
    return sound;
}

std::int64_t FramesDecodedByTool(const std::string& path)
{
    return DecodeWithTool(path).Frames;
}

void EncodeMp3WithTool(const std::string& wavPath, const std::string& mp3Path,
                       const std::string& options)
{
    const int status = Run("lame --quiet " + options + " " + Quote(wavPath) + " " + Quote(mp3Path) +
                           " 2>&1");
    if (status != 0)
        throw std::runtime_error("lame could not encode " + wavPath);
}

void WriteMp3(const std::string& path, int rate, int channels, std::int64_t frames, Signal signal,
              const std::string& lameOptions)
{
    const std::string wavPath = path + ".wav";
    WriteWav(wavPath, rate, channels, frames, signal);
    EncodeMp3WithTool(wavPath, path, lameOptions);
    std::filesystem::remove(wavPath);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string RandomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

bool HasInfoTag(const std::string& mp3Bytes)
{
    // Looks only at the first 64 bytes, fewer for a shorter input.
    const std::string head = mp3Bytes.substr(0, 64);
    return head.find("Info") != std::string::npos || head.find("Xing") != std::string::npos;
}

std::map<std::string, std::string> FileHashes(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> hashes;
    std::error_code error;
    // A failed open or step ends the walk quietly, and entries that are not regular files are
    // skipped.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored))
            continue;
        const std::string bytes = ReadBytes(it->path().string());
        // Each relative path maps to text such as "12 bytes, 0123456789abcdef", so two snapshots
        // of a folder compare as whole maps.
        std::uint64_t hash = 1469598103934665603ULL; // FNV-1a
        for (const char byte : bytes)
            hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
        char text[64];
        std::snprintf(text, sizeof text, "%zu bytes, %016llx", bytes.size(), static_cast<unsigned long long>(hash));
        hashes[fs::relative(it->path(), folder).string()] = text;
    }
    return hashes;
}

std::map<std::string, std::string> ProbeWithTool(const std::string& path)
{
    std::string text;
    if (Run("ffprobe -v error -select_streams a:0 -show_streams -of default=nw=1 "
                + Quote(path) + " 2>/dev/null",
            &text)
        != 0)
        return {};
    std::map<std::string, std::string> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            entries[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return entries;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    // When the current limit cannot be read, nothing is changed and the destructor does nothing.
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0)
        return;
    restore_ = true;
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    // active_ records whether the lower soft limit took hold; the hard limit is left as it was.
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!restore_)
        return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
}

} // namespace testaudio

namespace testaudio {

std::string OutputInProgress(const std::string& path)
{
    const std::filesystem::path output(path);
    std::error_code error;
    const std::string prefix = "." + output.filename().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(output.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        // A match is the prefix, exactly six characters, then the 13-character ".orlenza-part".
        // For out.mp3 that is ".out.mp3.a1B2c3.orlenza-part".
        if (name.starts_with(prefix) && name.ends_with(".orlenza-part") && name.size() == prefix.size() + 6 + 13)
            return entry.path().string();
    }
    // Without a matching file, returns path if the output exists and an empty string otherwise. An
    // unreadable folder counts as holding no part file.
    return std::filesystem::exists(output, error) ? path : std::string();
}

} // namespace testaudio
