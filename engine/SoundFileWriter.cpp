#include "SoundFileWriter.h"

#include "NewFile.h"
#include "SndFileHandle.h"
#include "TagWriter.h"
#include "WriterLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t BlockFrames = 4096;

// The output descriptor as libsndfile's file. The encoders of FLAC and Ogg write their
// pages from inside calls that report no failure (and from sf_close), so every write is
// checked here and the first failure kept: after it, nothing more is written.
struct OutputSink {
    int Fd = -1;
    int Error = 0; // errno of the first write that failed

    static OutputSink& Of(void* user) { return *static_cast<OutputSink*>(user); }

    static sf_count_t Length(void* user)
    {
        struct stat st {};
        return ::fstat(Of(user).Fd, &st) == 0 ? static_cast<sf_count_t>(st.st_size) : -1;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user)
    {
        return ::lseek(Of(user).Fd, static_cast<off_t>(offset), whence);
    }
    static sf_count_t Read(void* into, sf_count_t count, void* user)
    {
        const ssize_t got = ::read(Of(user).Fd, into, static_cast<std::size_t>(count));
        return got < 0 ? 0 : got;
    }
    static sf_count_t Write(const void* bytes, sf_count_t count, void* user)
    {
        OutputSink& sink = Of(user);
        if (sink.Error != 0)
            return 0;
        if (WriteAll(sink.Fd, bytes, static_cast<std::size_t>(count)))
            return count;
        sink.Error = errno != 0 ? errno : EIO;
        return 0;
    }
    static sf_count_t Tell(void* user) { return ::lseek(Of(user).Fd, 0, SEEK_CUR); }
};

SF_VIRTUAL_IO SinkCalls()
{
    return {OutputSink::Length, OutputSink::Seek, OutputSink::Read, OutputSink::Write, OutputSink::Tell};
}

} // namespace

int WriteSoundFile(FileJob& job, const SoundFileFormat& format)
{
    ConversionRun& run = *job.Run;
    CConversionTask& task = job.Task();

    SF_INFO info{};
    info.samplerate = task.OutputRate;
    info.channels = task.OutputChannels;
    info.format = format.Format;
    const auto invalidFormat = [&run] {
        run.PostLog(LogError, LogText::WavInvalidFormat);
        run.Fail();
        return 0;
    };
    if (!sf_format_check(&info))
        return invalidFormat();

    UniqueFd output = TakeOutputFile(job);
    const int createError = errno;
    OutputSink sink{output.Get()};
    SF_VIRTUAL_IO calls = SinkCalls();
    SndFileHandle file(output ? sf_open_virtual(&calls, SFM_WRITE, &info, &sink) : nullptr);
    if (!file) {
        const std::string why = !output        ? SystemErrorText(createError)
                              : sink.Error != 0 ? SystemErrorText(sink.Error)
                                                : std::string(sf_strerror(nullptr));
        run.PostLogf(LogError, LogText::CouldNotOpenFile, task.DestPath.c_str());
        run.PostReason(output ? ReasonText::CannotWrite : ReasonText::CannotCreate, task.DestPath.c_str(),
                       why.c_str());
        run.Fail();
        return 0;
    }
    if (format.Configure && !format.Configure(file.get()))
        return invalidFormat();

    // sf_format_check has bounded the channel count; a block must still fit the ring,
    // or the loop would wait for a block the other stages can never queue.
    const auto channels = static_cast<std::uint32_t>(info.channels);
    const std::uint32_t blockFrames = std::min(BlockFrames, (task.EncoderRing->Capacity - 1) / channels);
    const std::uint32_t chunk = blockFrames * channels;
    std::vector<std::int32_t> buffer(chunk);

    bool failed = false;
    const auto writeFailure = [&](const std::string& why) {
        run.PostLog(LogError, LogText::OutputWriteError);
        run.PostReason(ReasonText::CannotWrite, task.DestPath.c_str(), why.c_str());
        run.Fail();
        failed = true;
    };
    RunWriterLoop(job, chunk, buffer.data(), [&](const std::int32_t* samples, std::uint32_t count) {
        // libsndfile takes whole frames only; a stray partial frame at the very end is dropped.
        const sf_count_t whole = count - count % channels;
        if (sf_write_int(file.get(), samples, whole) == whole && sink.Error == 0)
            return BlockResult::Written;
        writeFailure(sink.Error != 0 ? SystemErrorText(sink.Error) : std::string(sf_strerror(file.get())));
        return BlockResult::StopAndFinish;
    });

    // The encoders write their last pages and the header its sizes as the file closes.
    file.reset();
    if (sink.Error != 0 && !failed)
        writeFailure(SystemErrorText(sink.Error));
    if (!failed && !WriteOutputTags(job, output.Get(), TagPoint::AfterAudio))
        writeFailure(SystemErrorText(errno));
    // Where the file system writes late (a network share), the close reports what the
    // writes could not.
    if (::close(output.Release()) != 0 && !failed)
        writeFailure(SystemErrorText(errno));
    run.ReportCounters(task, true);
    return failed ? 0 : 1;
}
