#include "MediaProbe.h"

#include "AnsiPath.h"
#include "AudioFormat.h"
#include "EngineContext.h"
#include "LogLines.h"
#include "MpegFrames.h"
#include "PathChecks.h"
#include "ProgressClock.h"
#include "TagReader.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

ExtensionTable::ExtensionTable()
    : formats_{{"WAV", static_cast<std::uint8_t>(Wav)}, {"MP3", static_cast<std::uint8_t>(Mp3)}}
{
}

const ExtensionTable& ExtensionTable::Instance()
{
    static const ExtensionTable table;
    return table;
}

std::string ExtensionTable::UpperExtension(std::string_view fileName)
{
    const std::size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos)
        fileName.remove_prefix(dot + 1);
    std::string upper(fileName);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::uint8_t ExtensionTable::Lookup(std::string_view upperExtension) const
{
    const auto found = formats_.find(upperExtension);
    return found == formats_.end() ? 0 : found->second;
}

std::uint8_t ExtensionTable::FormatOf(std::string_view fileName) const
{
    // A name without a dot has no extension: a file named "wav" is no WAV file.
    const std::string_view name = fileName.substr(fileName.rfind('/') + 1);
    return name.find('.') == std::string_view::npos ? 0 : Lookup(UpperExtension(name));
}

bool CannotOpenFile(const std::string& path)
{
    return RegularFileProblem(path) != 0;
}

namespace {

void ClearMedia(AudioFileInfo& info)
{
    info.SampleRate = 0;
    info.Channels = 0;
    info.SampleCount = 0;
    info.Duration = 0;
}

std::string Mpg123Refusal(const std::string& reason, AudioFileInfo& info)
{
    ClearMedia(info);
    info.Invalid = 1;
    return FormatLine(LogText::Mpg123Trouble, reason.c_str());
}

std::string Mpg123Failure(mpg123_handle* handle, int status, AudioFileInfo& info)
{
    // The handle keeps its last error across files and only a call returning MPG123_ERR
    // sets it, so for any other status its text may belong to an earlier file. A stream
    // that ends before its first frame (empty, only a tag, junk) holds no MPEG data.
    const char* text = status == MPG123_ERR ? mpg123_strerror(handle)
                       : status == MPG123_DONE ? mpg123_plain_strerror(MPG123_RESYNC_FAIL)
                                               : mpg123_plain_strerror(status);
    return Mpg123Refusal(text, info);
}

// Accept every MPEG rate, mono and stereo, in the engine's signed 32-bit samples: the
// format libmpg123 then reports is the stream's own, which is what the decoder will be
// asked for. The table only takes effect for files opened after it is set.
int AcceptNativeFormats(mpg123_handle* handle)
{
    int status = mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count && status == MPG123_OK; ++i)
        status = mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_32);
    return status;
}

} // namespace

std::string WavOpenFailure()
{
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
        return ReasonText::NotAWavFile;
    std::string text = sf_strerror(nullptr);
    constexpr std::string_view system = "System error : ";
    if (text.starts_with(system))
        text.erase(0, system.size());
    while (text.ends_with('.'))
        text.pop_back();
    return text;
}

std::string ProbeWav(const std::string& path, AudioFileInfo& info)
{
    SF_INFO format{};
    // A pipe named .wav would make sf_open wait for a writer.
    SNDFILE* file = CannotOpenFile(path) ? nullptr
                                         : sf_open(ToAnsiPath(path).c_str(), SFM_READ, &format);
    if (!file) {
        ClearMedia(info);
        info.Invalid = 1;
        return FormatLine(LogText::CouldNotOpenFile, path.c_str());
    }
    // libsndfile reports a length it cannot tell (an Ogg stream cut short, a FLAC stream
    // written to a pipe) as SF_COUNT_MAX, which is no length and which no frames x
    // channels product holds. Such a file counts as empty, like one without frames.
    const bool knownLength = format.channels > 0 && format.frames >= 0
        && format.frames < SF_COUNT_MAX
        && format.frames <= std::numeric_limits<std::int64_t>::max() / format.channels;
    const std::int64_t frames = knownLength ? format.frames : 0;
    info.Channels = static_cast<std::uint32_t>(format.channels);
    info.SampleRate = static_cast<std::uint32_t>(format.samplerate);
    info.SampleCount = static_cast<std::int64_t>(format.channels) * frames;
    info.Duration = format.samplerate > 0 ? static_cast<double>(frames) / format.samplerate : 0.0;
    sf_close(file);
    return {};
}

std::string ProbeMp3(mpg123_handle* probeHandle, const std::string& path, AudioFileInfo& info)
{
    if (!probeHandle)
        return Mpg123Failure(probeHandle, MPG123_BAD_HANDLE, info);
    int status = AcceptNativeFormats(probeHandle);
    if (status != MPG123_OK)
        return Mpg123Failure(probeHandle, status, info);
    // A pipe or folder handed to libmpg123 would block or fail without a useful text.
    const UniqueFd fd = OpenRegularFile(path);
    if (!fd)
        return Mpg123Failure(probeHandle, MPG123_BAD_FILE, info);
    if (const std::string foreign = ForeignContainer(fd.Get()); !foreign.empty())
        return Mpg123Refusal(foreign, info);
    const auto closeFailed = [&](int failed) {
        std::string message = Mpg123Failure(probeHandle, failed, info);
        mpg123_close(probeHandle);
        return message;
    };
    status = mpg123_open_fd(probeHandle, fd.Get());
    if (status != MPG123_OK)
        return closeFailed(status);

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    status = mpg123_getformat(probeHandle, &rate, &channels, &encoding);
    if (status != MPG123_OK)
        return closeFailed(status);
    if (const std::string problem = MpegStreamProblem(fd.Get(), mpg123_framepos(probeHandle)); !problem.empty()) {
        mpg123_close(probeHandle);
        return Mpg123Refusal(problem, info);
    }

    // Without a LAME Info tag (which carries the frame count and the encoder delay) the
    // length is guessed from the file size and the first frame. MPG123_ACCURATE cannot
    // tell: it concerns seek positions and reads 1 for a guess too. A scan of the frame
    // headers makes the length exact.
    long encoderDelay = -1;
    if (mpg123_getstate(probeHandle, MPG123_ENC_DELAY, &encoderDelay, nullptr) != MPG123_OK)
        encoderDelay = -1;
    // An Info tag may also claim more frames than the file holds (up to 2^32 - 1, which
    // would keep a batch's progress at 0 %): then the scan counts them, and no count may
    // pass what the file can hold.
    const std::optional<std::int64_t> most = MostMpegSamples(fd.Get(), mpg123_framepos(probeHandle));
    if (encoderDelay < 0 || mpg123_length(probeHandle) < 0 || (most && mpg123_length(probeHandle) > *most)) {
        status = mpg123_scan(probeHandle);
        if (status != MPG123_OK)
            return closeFailed(status);
    }
    const std::int64_t frames = most ? std::min<std::int64_t>(mpg123_length(probeHandle), *most)
                                     : mpg123_length(probeHandle);
    mpg123_close(probeHandle);

    info.SampleRate = static_cast<std::uint32_t>(rate);
    info.Channels = static_cast<std::uint32_t>(channels);
    info.SampleCount = frames > 0 ? frames * channels : 0;
    info.Duration = frames > 0 && rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    return {};
}

std::string ProbeFile(const std::string& path, AudioFileInfo& info, mpg123_handle* probeHandle)
{
    info.Invalid = 0;
    info.Format = ExtensionTable::Instance().FormatOf(path);
    ClearMedia(info);
    if (CannotOpenFile(path)) {
        info.Invalid = 1;
        return {};
    }
    std::string message;
    if (info.Format == Wav)
        message = ProbeWav(path, info);
    else if (info.Format == Mp3)
        message = ProbeMp3(probeHandle, path, info);
    if (info.Channels == 0 || info.SampleRate == 0 || info.SampleCount <= 0)
        info.Invalid = 1;
    return message;
}

std::string ProbeFile(const std::string& path, AudioFileInfo& info, EngineContext& context)
{
    return ProbeFile(path, info, context.ProbeHandle());
}

FileEntry ProbeEntry(const std::string& path, EngineContext& context, EntryTags tags)
{
    return ProbeEntry(path, context.ProbeHandle(), tags);
}

FileEntry ProbeEntry(const std::string& path, mpg123_handle* probeHandle, EntryTags tags)
{
    FileEntry entry;
    const std::size_t slash = path.rfind('/');
    entry.Folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    entry.Name = slash == std::string::npos ? path : path.substr(slash + 1);
    entry.Extension = ExtensionTable::UpperExtension(entry.Name);
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    entry.Info.SizeMB = error ? 0.0 : SizeInMB(bytes);
    entry.Message = ProbeFile(path, entry.Info, probeHandle);
    // At once, before another sf_open replaces libsndfile's error.
    if (!entry.Message.empty() && entry.Info.Format == Wav)
        entry.Reason = WavOpenFailure();
    if (tags == EntryTags::With && !entry.Info.Invalid) {
        entry.Tags = ReadFileTags(path, {.Picture = false}).Tags;
        entry.Info.Track = entry.Tags.Track;
        entry.Info.Year = entry.Tags.Year();
    }
    return entry;
}

OwnProbeHandle::OwnProbeHandle() : handle_(mpg123_new(nullptr, nullptr))
{
    // Quiet like the context's handles: errors reach the user through mpg123_strerror.
    if (handle_)
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
}

OwnProbeHandle::~OwnProbeHandle()
{
    mpg123_delete(handle_);
}

double SizeInMB(std::uint64_t bytes)
{
    return static_cast<double>(bytes) / 1048576.0;
}

std::string DurationText(double seconds)
{
    // Also rejects NaN.
    return seconds >= 1.0 && seconds < 9.0e18 ? FormatClock(seconds) : std::string();
}

std::string ChannelText(std::uint32_t channels)
{
    switch (channels) {
    case 0:
        return {};
    case 1:
        return "1 (Mono)";
    case 2:
        return "2 (Stereo)";
    default:
        return FormatLine("%u", channels);
    }
}

std::string FrequencyText(std::uint32_t rate)
{
    return rate == 0 ? std::string() : FormatLine("%u Hz", rate);
}

std::string TypeText(const std::string& upperExtension, const AudioFileInfo& info)
{
    return info.Invalid ? "Unknown" : upperExtension;
}
