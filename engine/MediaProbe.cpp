#include "MediaProbe.h"

#include "AnsiPath.h"
#include "AudioFormat.h"
#include "EngineContext.h"
#include "FFmpegModule.h"
#include "LogLines.h"
#include "MpegFrames.h"
#include "OggChain.h"
#include "PathChecks.h"
#include "ProgressClock.h"
#include "SourceSniffer.h"
#include "TagReader.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/stat.h>

ExtensionTable::ExtensionTable()
{
    for (const std::string& extension : SourceExtensions()) {
        const std::string upper = UpperExtension("." + extension);
        formats_.emplace(upper, SourceFormatOfExtension(extension));
    }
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
    return SndFileOpenFailure(WavSource);
}

std::string SndFileOpenFailure(std::uint8_t format)
{
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
        return format == WavSource ? std::string(ReasonText::NotAWavFile)
                                   : FormatLine(ReasonText::NotAFileOf, SourceFormatName(format));
    return SndFileWords(sf_strerror(nullptr));
}

std::string SndFileWords(std::string text)
{
    for (const std::string_view prefix : {"System error : ", "Error : "})
        if (text.starts_with(prefix))
            text.erase(0, prefix.size());
    while (text.ends_with('.'))
        text.pop_back();
    return text;
}

namespace {

void FillMedia(AudioFileInfo& info, int rate, int channels, std::int64_t frames, SourceDecoder decoder)
{
    const bool fits = channels > 0 && frames > 0 && frames <= std::numeric_limits<std::int64_t>::max() / channels;
    info.Channels = static_cast<std::uint32_t>(std::max(channels, 0));
    info.SampleRate = static_cast<std::uint32_t>(std::max(rate, 0));
    info.SampleCount = fits ? static_cast<std::int64_t>(channels) * frames : 0;
    info.Duration = fits && rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    info.Decoder = static_cast<std::uint8_t>(decoder);
}

// The frames of an Ogg file's links that follow the first one (which libsndfile took for
// the whole file) with its rate and channels: decoding reads them on, and stops at the
// first that differs.
std::int64_t FollowingLinkFrames(const std::string& path, const SF_INFO& first)
{
    const UniqueFd fd = OpenRegularFile(path);
    if (!fd)
        return 0;
    const std::vector<ByteRange> links = OggLinks(fd.Get());
    std::int64_t frames = 0;
    for (std::size_t i = 1; i < links.size(); ++i) {
        const OggLink link(fd.Get(), links[i]);
        if (!link.File() || link.Info().samplerate != first.samplerate || link.Info().channels != first.channels)
            break;
        frames += link.Frames();
    }
    return frames;
}

} // namespace

std::string ProbeFFmpeg(const std::string& path, AudioFileInfo& info, std::string* reason)
{
    const FFmpegProbeResult source = ProbeWithFFmpeg(path, info.Format);
    if (!source.Problem.empty()) {
        ClearMedia(info);
        info.Invalid = 1;
        if (reason)
            *reason = source.Problem;
        return FormatLine(LogText::CouldNotOpenFileBecause, path.c_str(), source.Problem.c_str());
    }
    FillMedia(info, source.Rate, source.Channels, std::max<std::int64_t>(source.Frames, 0), SourceDecoder::FFmpeg);
    return {};
}

std::string ProbeWav(const std::string& path, AudioFileInfo& info, std::string* reason)
{
    SF_INFO format{};
    // A pipe named .wav would make sf_open wait for a writer.
    SNDFILE* file = CannotOpenFile(path) ? nullptr
                                         : sf_open(ToAnsiPath(path).c_str(), SFM_READ, &format);
    const bool wav = info.Format == WavSource;
    if (!file) {
        const std::string why = SndFileOpenFailure(info.Format);
        // What libsndfile does not read of the other formats FFmpeg may (AAC in CAF, FLAC
        // in Ogg); a WAV file is libsndfile's alone.
        if (!wav && ProbeFFmpeg(path, info, nullptr).empty())
            return {};
        ClearMedia(info);
        info.Invalid = 1;
        if (reason)
            *reason = why;
        return wav ? FormatLine(LogText::CouldNotOpenFile, path.c_str())
                   : FormatLine(LogText::CouldNotOpenFileBecause, path.c_str(), why.c_str());
    }
    // libsndfile reports a length it cannot tell (an Ogg stream cut short, a FLAC stream
    // written to a pipe) as SF_COUNT_MAX, which is no length. Such a WAV file counts as
    // empty, like one without frames; FFmpeg counts the frames of the others.
    std::int64_t frames = KnownFrames(format);
    const bool ogg = (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    sf_close(file);
    if (!wav && frames == 0 && ProbeFFmpeg(path, info, nullptr).empty() && info.SampleCount > 0)
        return {};
    if (ogg && frames > 0)
        frames += FollowingLinkFrames(path, format);
    FillMedia(info, format.samplerate, format.channels, frames, SourceDecoder::SndFile);
    return {};
}

namespace {

// fd is a regular file open for reading at its start.
std::string ProbeMp3At(mpg123_handle* probeHandle, const UniqueFd& fd, AudioFileInfo& info)
{
    if (!probeHandle)
        return Mpg123Failure(probeHandle, MPG123_BAD_HANDLE, info);
    int status = AcceptNativeFormats(probeHandle);
    if (status != MPG123_OK)
        return Mpg123Failure(probeHandle, status, info);
    // A pipe or folder handed to libmpg123 would block or fail without a useful text.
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

    FillMedia(info, static_cast<int>(rate), channels, frames, SourceDecoder::Mpg123);
    return {};
}

} // namespace

std::string ProbeMp3(mpg123_handle* probeHandle, const std::string& path, AudioFileInfo& info)
{
    return ProbeMp3At(probeHandle, OpenRegularFile(path), info);
}

namespace {

// A source opened for probing, and what its first bytes say it holds.
struct OpenedSource {
    UniqueFd File;
    std::int64_t Size = 0;
    SourceFormat Content = UnknownSource;
};

OpenedSource OpenSource(const std::string& path, AudioFileInfo& info)
{
    info.Invalid = 0;
    info.Decoder = 0;
    info.Format = ExtensionTable::Instance().FormatOf(path);
    ClearMedia(info);
    OpenedSource source;
    if (info.Format != UnknownSource)
        source.File = OpenRegularFile(path, nullptr, &source.Size);
    if (!source.File)
        return source;
    // The content decides where the name does not tell the truth (a FLAC file named .wav);
    // a name ending .mp3 stays libmpg123's, which tells what else the file holds.
    source.Content = SniffSource(source.File.Get());
    if (source.Content != UnknownSource && info.Format != Mp3Source)
        info.Format = source.Content;
    return source;
}

std::string ProbeOpened(const std::string& path, const OpenedSource& source, AudioFileInfo& info,
                        mpg123_handle* probeHandle, std::string* reason)
{
    const UniqueFd& fd = source.File;
    if (!fd) {
        info.Invalid = 1;
        return {};
    }
    struct stat st {};
    std::string message;
    if (info.Format != WavSource && info.Format != Mp3Source && ::fstat(fd.Get(), &st) == 0 && st.st_size == 0) {
        info.Invalid = 1;
        if (reason)
            *reason = ReasonText::EmptyFile;
        return FormatLine(LogText::CouldNotOpenFileBecause, path.c_str(), ReasonText::EmptyFile);
    }
    switch (DefaultDecoder(info.Format)) {
    case SourceDecoder::SndFile:
        message = ProbeWav(path, info, reason);
        break;
    case SourceDecoder::Mpg123:
        message = ProbeMp3At(probeHandle, fd, info);
        break;
    case SourceDecoder::FFmpeg:
        message = ProbeFFmpeg(path, info, reason);
        break;
    case SourceDecoder::None:
        break;
    }
    if (info.Channels == 0 || info.SampleRate == 0 || info.SampleCount <= 0)
        info.Invalid = 1;
    return message;
}

} // namespace

std::string ProbeFile(const std::string& path, AudioFileInfo& info, mpg123_handle* probeHandle, std::string* reason)
{
    return ProbeOpened(path, OpenSource(path, info), info, probeHandle, reason);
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
    // The size and the tags are read through the probe's descriptor: a folder of
    // thousands of files is read at the cost of its system calls.
    const OpenedSource source = OpenSource(path, entry.Info);
    std::error_code error;
    const std::uintmax_t bytes = source.File ? static_cast<std::uintmax_t>(source.Size)
                                             : std::filesystem::file_size(path, error);
    entry.Info.SizeMB = error ? 0.0 : SizeInMB(bytes);
    std::string reason;
    entry.Message = ProbeOpened(path, source, entry.Info, probeHandle, &reason);
    // libmpg123's text is the message itself; the others' reasons stand apart.
    if (!entry.Message.empty() && entry.Info.Format != Mp3Source)
        entry.Reason = reason;
    if (tags == EntryTags::With && !entry.Info.Invalid) {
        entry.Tags = ReadFileTags(source.File.Get(), source.Size, path, source.Content, {.Picture = false}).Tags;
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
    if (info.Invalid)
        return "Unknown";
    const std::string name = SourceFormatName(info.Format);
    return name.empty() ? upperExtension : name;
}
