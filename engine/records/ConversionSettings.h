#pragma once

#include <array>
#include <cstdint>
#include <string>

// Output rates in Hz; index 0 stands for "automatic" (the nearest rate at or above the
// source's). There is deliberately no 48000: 44100 is the highest rate produced.
inline constexpr std::array<std::uint32_t, 9> SampleRateTable = {
    0, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100};

// MP3 bit rates in kbit/s, indexed by LameBits.
inline constexpr std::array<std::uint16_t, 17> BitrateTable = {
    8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

inline constexpr std::int16_t DefaultLameBits = 11; // 128 kbit/s

// WavChannel is the WAV output channel count itself; larger stored values are taken as
// automatic rather than asking the effects chain for thousands of channels (WavChannelsOf).
inline constexpr std::int32_t MaxOutputChannels = 64;

// Decoded samples of MP3 sources, and of WAV sources converted to MP3, keep their top
// 10 bits only, unless the settings ask for full precision.
inline constexpr std::uint32_t SampleMask = 0xFFC00000u;

// Quality value handed to the MP3 encoder.
inline constexpr std::uint32_t EncoderQuality = 9;

// The output settings, stored in Config.ini under the key of the same name (the WAV and
// MP3 fields under "SubFormat", "Freq" and "Channel"). Values are stored as read, even
// outside their tables; the lookups below keep every use inside the tables.
struct ConversionSettings {
    std::int16_t OutputFormat = 2;  // 1 = WAV, 2 = MP3
    std::string DesDir;             // output folder, ending with '/'
    std::int16_t WavSubFormat = 1;  // 0 = 8-bit unsigned PCM, other = 16-bit signed PCM
    std::int16_t WavFreq = 0;       // index into SampleRateTable, 0 = automatic
    std::int32_t WavChannel = 0;    // 0 = automatic, else the channel count itself
    std::int16_t LameBits = DefaultLameBits; // index into BitrateTable
    std::int16_t LameChannel = 0;   // 0 = automatic, 1 = mono, other = stereo
    std::int16_t Mp3Freq = 0;       // index into SampleRateTable, 0 = automatic
    // Stored in a section of Orlenza's own, "Orlenza", apart from the keys above.
    std::int32_t EncoderThreads = 0; // MP3 encoder streams per file: 0 automatic, 1 a single one
    // Off unless asked for; kept in the section of Orlenza's own keys in Config.ini.
    bool FullBand = false;          // no 100 Hz high-pass and no 7 kHz low-pass
    bool FullPrecision = false;     // no cut of decoded samples to their top 10 bits
    bool KeepGoing = false;         // a failed file does not stop the batch
    // On unless turned off: a tagged source's tags and picture are written into its output.
    bool Tags = true;
    bool Id3v24 = false;            // MP3 and WAV outputs get ID3v2.4 instead of ID3v2.3

    bool operator==(const ConversionSettings&) const = default;
};

// The fixed rate of a Freq index, or 0 (automatic) for 0 and for any index outside the
// table.
inline std::uint32_t TableRate(std::int32_t index)
{
    return index > 0 && index < static_cast<std::int32_t>(SampleRateTable.size())
        ? SampleRateTable[static_cast<std::size_t>(index)]
        : 0;
}

// The output format of a stored OutputFormat: 1 is WAV; any other value is MP3, the
// format of a settings file without the key.
inline std::int16_t OutputFormatOf(std::int32_t stored)
{
    return stored == 1 ? 1 : 2;
}

// The WAV output's channel count of a stored WavChannel, 0 for automatic: a count outside
// 1 ... MaxOutputChannels is taken as automatic.
inline std::int32_t WavChannelsOf(std::int32_t stored)
{
    return stored > 0 && stored <= MaxOutputChannels ? stored : 0;
}

// The bit rate of a LameBits index; an index outside the table means 128 kbit/s.
inline std::uint32_t TableBitrate(std::int32_t index)
{
    if (index < 0 || index >= static_cast<std::int32_t>(BitrateTable.size()))
        index = DefaultLameBits;
    return BitrateTable[static_cast<std::size_t>(index)];
}
