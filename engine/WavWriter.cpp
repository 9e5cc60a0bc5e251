#include "WavWriter.h"

#include "SndFileHandle.h"
#include "TagWriter.h"
#include "WriterLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t BlockFrames = 4096;

// A WAV header holds 32-bit sizes: past 4 GiB they would wrap and the file read as a few
// minutes. Outputs estimated past half that limit (the estimate may be off) are written
// as RF64 with automatic downgrade: a RIFF header (with libsndfile's extensible format
// chunk) when the file turns out to fit one, an RF64 header with 64-bit sizes when not.
// Everything shorter stays the plain PCM WAV every player reads.
constexpr std::uint64_t Rf64Threshold = 2ULL << 30;

} // namespace

int WriteWav(FileJob& job)
{
    ConversionRun& run = *job.Run;
    CConversionTask& task = job.Task();

    SF_INFO info{};
    info.samplerate = task.OutputRate;
    info.channels = task.OutputChannels;
    const bool eightBit = run.Settings.WavSubFormat == 0;
    const bool rf64 = task.TotalSamples * (eightBit ? 1 : 2) >= Rf64Threshold;
    info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | (eightBit ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    if (!sf_format_check(&info)) {
        run.PostLog(LogError, LogText::WavInvalidFormat);
        run.Fail();
        return 0;
    }
    UniqueFd output = TakeOutputFile(job);
    const int createError = errno;
    SndFileHandle file(output ? sf_open_fd(output.Get(), SFM_WRITE, &info, SF_FALSE) : nullptr);
    if (!file) {
        const std::string why = output ? sf_strerror(nullptr) : SystemErrorText(createError);
        run.PostLogf(LogError, LogText::CouldNotOpenFile, task.DestPath.c_str());
        run.PostReason(output ? ReasonText::CannotWrite : ReasonText::CannotCreate, task.DestPath.c_str(),
                       why.c_str());
        run.Fail();
        return 0;
    }
    if (rf64)
        sf_command(file.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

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
        errno = 0;
        if (sf_write_int(file.get(), samples, whole) == whole)
            return BlockResult::Written;
        writeFailure(errno != 0 ? SystemErrorText(errno) : std::string(sf_strerror(file.get())));
        return BlockResult::StopAndFinish;
    });

    file.reset();
    if (!failed && !WriteOutputTags(job, output.Get(), TagPoint::AfterAudio))
        writeFailure(SystemErrorText(errno));
    // Where the file system writes late (a network share), the close reports what the
    // writes could not.
    if (::close(output.Release()) != 0 && !failed)
        writeFailure(SystemErrorText(errno));
    run.ReportCounters(task, true);
    return failed ? 0 : 1;
}
