#include "Mp3Writer.h"

#include "Mp3Bitrates.h"
#include "Mp3Stream.h"
#include "NewFile.h"
#include "ReplayGainTag.h"
#include "SegmentEncoder.h"
#include "TagWriter.h"
#include "WriterLoop.h"

#include <cerrno>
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
    HBE_STREAM Get() const { return stream_; }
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

// The MP3 file being written: its writes, which say a failure once per file, and its end.
class Mp3File {
public:
    // The MPEG stream starts where the file's position stands: after a tag in front.
    Mp3File(FileJob& job, EncoderLibrary& lame, UniqueFd file)
        : job_(job), lame_(lame), file_(std::move(file)), streamStart_(::lseek(file_.Get(), 0, SEEK_CUR))
    {
    }

    // False when the bytes could not all be written; the encoder still finishes what
    // reached the disk.
    bool Write(const std::uint8_t* bytes, std::size_t count)
    {
        if (WriteAll(file_.Get(), bytes, count))
            return true;
        WriteFailed();
        return false;
    }

    // Tags the file for the stream given, closed by now, and closes it; the tag of a
    // stream that encoded only the last segment is then made to speak for them all.
    // Returns EncodeMp3's 1.
    int Finish(HBE_STREAM tagged, const JoinedStream* joined)
    {
        // The tag goes into the file this writer wrote, through its descriptor: looked up by
        // name again, it could land in whatever has taken the name meanwhile.
        const std::string descriptor = "/dev/fd/" + std::to_string(file_.Get());
        if (lame_.WriteInfoTag)
            lame_.WriteInfoTag(tagged, descriptor.c_str());
        else
            lame_.WriteVBRHeader(descriptor.c_str());
        if (joined)
            RewriteInfoTag(file_.Get(), *joined, streamStart_);
        if (job_.RetagReplayGain && !RetagMp3ReplayGain(job_, file_.Get(), static_cast<std::size_t>(streamStart_)))
            WriteFailed();
        if (!WriteOutputTags(job_, file_.Get(), TagPoint::AfterAudio))
            WriteFailed();
        lame_.Unload();
        // Where the file system writes late (a network share), the close reports what the
        // writes could not.
        if (::close(file_.Release()) != 0)
            WriteFailed();

        job_.Run->ReportCounters(job_.Task(), true);
        return 1;
    }

private:
    void WriteFailed()
    {
        if (writeFailed_)
            return;
        const int error = errno;
        writeFailed_ = true;
        ConversionRun& run = *job_.Run;
        run.PostLog(LogError, LogText::OutputWriteError);
        run.PostReason(ReasonText::CannotWrite, job_.Task().DestPath.c_str(), SystemErrorText(error).c_str());
        run.Fail();
    }

    FileJob& job_;
    EncoderLibrary& lame_;
    UniqueFd file_;
    off_t streamStart_;
    bool writeFailed_ = false;
};

// One encoder stream for the whole file, fed block by block from the writer's loop.
int EncodeSingleStream(FileJob& job, EncoderLibrary& lame, StreamGuard& stream, std::uint32_t samplesPerChunk,
                       std::uint32_t outputBufferSize, Mp3File& file)
{
    ConversionRun& run = *job.Run;
    const bool mono = job.Task().OutputChannels == 1;
    std::vector<std::int32_t> samples(samplesPerChunk);
    std::vector<std::uint8_t> output(outputBufferSize);
    std::vector<float> left(mono ? samplesPerChunk : samplesPerChunk / 2);
    std::vector<float> right(mono ? 0 : samplesPerChunk / 2);
    const bool encoded = RunWriterLoop(
        job, samplesPerChunk, samples.data(), [&](const std::int32_t* block, std::uint32_t count) {
            const std::uint32_t perChannel = SplitForEncoder(block, count, mono, left.data(), right.data());
            std::uint32_t bytes = 0;
            const BE_ERR result = lame.EncodeChunkFloatS16NI(
                stream.Get(), perChannel, left.data(), mono ? nullptr : right.data(), output.data(), &bytes);
            if (result != BE_ERR_SUCCESSFUL) {
                run.PostLogf(LogError, LogText::EncodeChunkFailed, static_cast<unsigned long>(result));
                run.Fail();
                return BlockResult::Abort;
            }
            return file.Write(output.data(), bytes) ? BlockResult::Written : BlockResult::StopAndFinish;
        });
    if (!encoded)
        return 0; // the file keeps what was written; the stream closes on the way out

    std::uint32_t bytes = 0;
    const BE_ERR deinit = lame.DeinitStream(stream.Get(), output.data(), &bytes);
    if (deinit != BE_ERR_SUCCESSFUL) {
        run.PostLogf(LogError, LogText::ExitStreamFailed, static_cast<unsigned long>(deinit));
        run.Fail();
        return 0;
    }
    if (bytes > 0)
        file.Write(output.data(), bytes);
    stream.Close();
    return file.Finish(stream.Get(), nullptr);
}

// Segments of the file encoded by streams of their own on worker threads; the writer's
// loop hands them the samples and writes their frames in order.
int EncodeSegmented(FileJob& job, EncoderLibrary& lame, const BE_CONFIG& config, const SegmentLayout& layout,
                    int threads, std::uint32_t samplesPerChunk, Mp3File& file)
{
    std::vector<std::int32_t> samples(samplesPerChunk);
    ProgressPacer pacer(job);
    SegmentEncoder segments(
        job, lame, config, layout, threads,
        [&](const std::uint8_t* bytes, std::size_t count) { return file.Write(bytes, count); }, pacer);
    segments.Start();
    if (!RunWriterLoop(
            job, samplesPerChunk, samples.data(),
            [&](const std::int32_t* block, std::uint32_t count) { return segments.Take(block, count); }, pacer))
        return 0;
    const SegmentEncoder::Result result = segments.Finish();
    if (!result.Finished)
        return 0;
    lame.CloseStream(result.Stream);
    return file.Finish(result.Stream, layout.TagFrame ? &result.Joined : nullptr);
}

} // namespace

int EncodeMp3(FileJob& job)
{
    ConversionRun& run = *job.Run;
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

    const std::int16_t vbr = VbrQuality(run.Settings);
    const std::uint32_t kbps = vbr == NoVbr ? ChooseBitrate(run, task) : TableBitrate(run.Settings.LameBits);
    BE_CONFIG config = MakeMp3Config(task.OutputRate, task.OutputChannels, kbps, vbr);

    UniqueFd fd = TakeOutputFile(job);
    if (!fd) {
        const int error = errno;
        run.PostLogf(LogError, LogText::ErrorCreatingFile, task.DestPath.c_str());
        run.PostReason(ReasonText::CannotCreate, task.DestPath.c_str(), SystemErrorText(error).c_str());
        run.Fail();
        return 0;
    }

    if (!WriteOutputTags(job, fd.Get(), TagPoint::BeforeAudio)) {
        const int error = errno;
        run.PostLog(LogError, LogText::OutputWriteError);
        run.PostReason(ReasonText::CannotWrite, task.DestPath.c_str(), SystemErrorText(error).c_str());
        run.Fail();
        return 0;
    }

    std::uint32_t samplesPerChunk = 0;
    std::uint32_t outputBufferSize = 0;
    HBE_STREAM handle = 0;
    const BE_ERR init = OpenMp3Stream(lame, config, samplesPerChunk, outputBufferSize, handle);
    StreamGuard stream(lame.CloseStream, handle);
    if (init != BE_ERR_SUCCESSFUL) {
        run.PostLogf(LogError, LogText::ErrorOpeningStream, static_cast<unsigned long>(init));
        run.Fail();
        return 0;
    }

    Mp3File file(job, lame, std::move(fd));
    // Segments are cut at fixed frame sizes: a variable bit rate has none.
    if (vbr != NoVbr)
        return EncodeSingleStream(job, lame, stream, samplesPerChunk, outputBufferSize, file);
    const int threads = EncoderThreads(run.Settings.EncoderThreads);
    const std::optional<SegmentLayout> layout =
        PlanSegments(static_cast<std::uint32_t>(task.OutputRate), static_cast<std::uint32_t>(task.OutputChannels),
                     kbps, samplesPerChunk, threads, task.TotalSamples);
    if (!layout)
        return EncodeSingleStream(job, lame, stream, samplesPerChunk, outputBufferSize, file);
    // The stream above vouched for the configuration; each segment opens its own.
    stream.Close();
    return EncodeSegmented(job, lame, config, *layout, threads, samplesPerChunk, file);
}
