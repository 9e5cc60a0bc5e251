#include "WavWriter.h"

#include "SoundFileWriter.h"

#include <cstdint>

namespace {

// A WAV header holds 32-bit sizes: past 4 GiB they would wrap and the file read as a few
// minutes. Outputs estimated past half that limit (the estimate may be off) are written
// as RF64 with automatic downgrade: a RIFF header (with libsndfile's extensible format
// chunk) when the file turns out to fit one, an RF64 header with 64-bit sizes when not.
// Everything shorter stays the plain PCM WAV every player reads.
constexpr std::uint64_t Rf64Threshold = 2ULL << 30;

} // namespace

int WriteWav(FileJob& job)
{
    const bool eightBit = job.Run->Settings.WavSubFormat == 0;
    const bool rf64 = job.Task().TotalSamples * (eightBit ? 1 : 2) >= Rf64Threshold;
    SoundFileFormat format;
    format.Format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | (eightBit ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    if (rf64)
        format.Configure = [](SNDFILE* file) {
            sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
            return true;
        };
    return WriteSoundFile(job, format);
}
