#include "Mp3Writer.h"

#include "Mp3Bitrates.h"
#include "NewFile.h"
#include "SegmentEncoder.h"
#include "WriterLoop.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Closes the encoder stream on every way out that does not close it itself.
class StreamGuard {
public:
    StreamGuard(BECLOSESTREAM close, HBE_STREAM stream) : close_(close), stream_(stream) {}
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;
    ~StreamGuard() { Close(); }
    void Close()
    {
        if (close_)
            close_(stream_);
        close_ = nullptr;
    }

private:
    BECLOSESTREAM close_;
    HBE_STREAM stream_;
};

// The setting's bit rate, or the nearest one MP3 has at the output rate: LAME would
// otherwise refuse the pair, and a file at a slightly different bit rate serves the user
// better than none.
std::uint32_t ChooseBitrate(ConversionRun& run, const CConversionTask& task)
{
    const std::uint32_t requested = TableBitrate(run.Settings.LameBits);
    const std::uint32_t nearest =
        mp3bitrates::Nearest(static_cast<std::uint32_t>(task.OutputRate), requested);
    if (nearest == 0 || nearest == requested)
        return requested; // an unknown rate is the encoder's to refuse
    run.PostLogf(LogInfo, LogText::BitrateSubstituted, requested, task.OutputRate, nearest);
    return nearest;
}

// The writer cannot start: the batch must not wait for a file that never comes.
int CannotStart(ConversionRun& run, const char* line, const char* box, const std::string& why)
{
    run.PostLog(LogError, line);
    run.PostReason(ReasonText::CannotLoadEncoder, why.c_str());
    run.ShowErrorBox(box);
    run.Fail();
    return 0;
}

} // namespace

BE_CONFIG MakeMp3Config(std::int32_t rate, std::int32_t channels, std::uint32_t kbps)
{
    BE_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    auto& lame = config.format.LHV1;
    lame.dwStructVersion = CURRENT_STRUCT_VERSION;
    lame.dwStructSize = CURRENT_STRUCT_SIZE;
    lame.dwSampleRate = static_cast<std::uint32_t>(rate);
    lame.dwReSampleRate = 0;
    lame.nMode = channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO;
    lame.dwBitrate = kbps;
    lame.nPreset = LQP_NOPRESET;
    lame.dwMpegVersion = MPEG1;
    lame.bWriteVBRHeader = 1;
    lame.bNoRes = 1;
    lame.nQuality = static_cast<std::uint16_t>((255 - EncoderQuality) * 256 + EncoderQuality);
    return config;
}

BE_ERR OpenMp3Stream(EncoderLibrary& lame, BE_CONFIG& config, std::uint32_t& samplesPerChunk,
                     std::uint32_t& outputBufferSize, HBE_STREAM& stream)
{
    static const char empty[] = "";
    return lame.InitStream(&config, &samplesPerChunk, &outputBufferSize, &stream, 0, 0, empty, empty, empty,
                           empty, empty, empty, empty, 0, 0, 30, 5, 16000, 2400);
}

int EncodeMp3(FileJob& job)
{
    ConversionRun& run = job.Run();
    CConversionTask& task = job.Task();

    EncoderLibrary lame;
    std::string why;
    switch (lame.LoadFirst(EncoderLibraryCandidates(), why)) {
    case EncoderLibrary::LoadResult::NotLoadable:
        return CannotStart(run, LogText::ErrorLoadingEncoder, ErrorBoxText::ErrorLoadingEncoder, why);
    case EncoderLibrary::LoadResult::MissingEntryPoint:
        return CannotStart(run, LogText::NoEncoderInterfaces, ErrorBoxText::NoEncoderInterfaces, why);
    case EncoderLibrary::LoadResult::Loaded:
        break;
    }

    const std::uint32_t kbps = ChooseBitrate(run, task);
    BE_CONFIG config = MakeMp3Config(task.OutputRate, task.OutputChannels, kbps);

    UniqueFd file = TakeOutputFile(job);
    if (!file) {
        const int error = errno;
        run.PostLogf(LogError, LogText::ErrorCreatingFile, task.DestPath.c_str());
        run.PostReason(ReasonText::CannotCreate, task.DestPath.c_str(), SystemErrorText(error).c_str());
        run.Fail();
        return 0;
    }

    std::uint32_t samplesPerChunk = 0;
    std::uint32_t outputBufferSize = 0;
    HBE_STREAM stream = 0;
    const BE_ERR init = OpenMp3Stream(lame, config, samplesPerChunk, outputBufferSize, stream);
    StreamGuard guard(lame.CloseStream, stream);
    if (init != BE_ERR_SUCCESSFUL) {
        run.PostLogf(LogError, LogText::ErrorOpeningStream, static_cast<unsigned long>(init));
        run.Fail();
        return 0;
    }

    // One line per file; the encoder still finishes what reached the disk.
    bool writeFailed = false;
    const auto writeFailure = [&] {
        if (!writeFailed) {
            const int error = errno;
            writeFailed = true;
            run.PostLog(LogError, LogText::OutputWriteError);
            run.PostReason(ReasonText::CannotWrite, task.DestPath.c_str(), SystemErrorText(error).c_str());
            run.Fail();
        }
    };
    const auto write = [&](const std::uint8_t* bytes, std::size_t count) {
        if (WriteAll(file.Get(), bytes, count))
            return true;
        writeFailure();
        return false;
    };
    // Tags the file for the stream given, closed by now, and closes it; the tag of a
    // stream that encoded only the last segment is then made to speak for them all.
    const auto finish = [&](HBE_STREAM tagged, const JoinedStream* joined) {
        // The tag goes into the file this writer wrote, through its descriptor: looked up by
        // name again, it could land in whatever has taken the name meanwhile.
        const std::string descriptor = "/dev/fd/" + std::to_string(file.Get());
        if (lame.WriteInfoTag)
            lame.WriteInfoTag(tagged, descriptor.c_str());
        else
            lame.WriteVBRHeader(descriptor.c_str());
        if (joined)
            RewriteInfoTag(file.Get(), *joined);
        lame.Unload();
        // Where the file system writes late (a network share), the close reports what the
        // writes could not.
        if (::close(file.Release()) != 0)
            writeFailure();

        run.ReportCounters(task, true);
        return 1;
    };

    std::vector<std::int32_t> samples(samplesPerChunk);
    const int threads = EncoderThreads(run.Settings.EncoderThreads);
    const std::optional<SegmentLayout> layout =
        PlanSegments(static_cast<std::uint32_t>(task.OutputRate), static_cast<std::uint32_t>(task.OutputChannels),
                     kbps, samplesPerChunk, threads, task.TotalSamples);
    if (layout) {
        // The stream above vouched for the configuration; each segment opens its own.
        guard.Close();
        ProgressPacer pacer(job);
        SegmentEncoder segments(job, lame, config, *layout, threads, write, pacer);
        segments.Start();
        if (!RunWriterLoop(
                job, samplesPerChunk, samples.data(),
                [&](const std::int32_t* block, std::uint32_t count) { return segments.Take(block, count); }, pacer))
            return 0;
        const SegmentEncoder::Result result = segments.Finish();
        if (!result.Finished)
            return 0;
        lame.CloseStream(result.Stream);
        return finish(result.Stream, layout->TagFrame ? &result.Joined : nullptr);
    }

    const bool mono = task.OutputChannels == 1;
    std::vector<std::uint8_t> output(outputBufferSize);
    std::vector<float> left(mono ? samplesPerChunk : samplesPerChunk / 2);
    std::vector<float> right(mono ? 0 : samplesPerChunk / 2);
    const bool encoded = RunWriterLoop(
        job, samplesPerChunk, samples.data(), [&](const std::int32_t* block, std::uint32_t count) {
            const std::uint32_t perChannel = SplitForEncoder(block, count, mono, left.data(), right.data());
            std::uint32_t bytes = 0;
            const BE_ERR result = lame.EncodeChunkFloatS16NI(
                stream, perChannel, left.data(), mono ? nullptr : right.data(), output.data(), &bytes);
            if (result != BE_ERR_SUCCESSFUL) {
                run.PostLogf(LogError, LogText::EncodeChunkFailed, static_cast<unsigned long>(result));
                run.Fail();
                return BlockResult::Abort;
            }
            return write(output.data(), bytes) ? BlockResult::Written : BlockResult::StopAndFinish;
        });
    if (!encoded)
        return 0; // the file keeps what was written; the stream closes on the way out

    std::uint32_t bytes = 0;
    const BE_ERR deinit = lame.DeinitStream(stream, output.data(), &bytes);
    if (deinit != BE_ERR_SUCCESSFUL) {
        run.PostLogf(LogError, LogText::ExitStreamFailed, static_cast<unsigned long>(deinit));
        run.Fail();
        return 0;
    }
    if (bytes > 0)
        write(output.data(), bytes);
    guard.Close();
    return finish(stream, nullptr);
}
