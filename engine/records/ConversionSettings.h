#pragma once

#include "AudioFormat.h"

#include <array>
#include <cstdint>
#include <string>

// Output rates in Hz; index 0 stands for "automatic" (the nearest rate at or above the
// source's). There is deliberately no 48000: 44100 is the highest rate produced.
inline constexpr std::array<std::uint32_t, 9> SampleRateTable = {
    0, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100};

// 48000 Hz is chosen apart from SampleRateTable, whose indexes Config.ini stores: the
// WAV and MP3 settings keep their index (44100, the nearest the table has) and say
// 48000 in a switch of their own; FLAC and Ogg Vorbis take it like any other rate.
inline constexpr std::uint32_t Rate48000 = 48000;
inline constexpr std::int16_t Freq44100 = 8; // the SampleRateTable index of 44100

// Rates FLAC and Ogg Vorbis are written at: the table's and 48000.
inline constexpr std::array<std::uint32_t, 9> WideRateTable = {
    8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, Rate48000};

// The only rates Opus takes.
inline constexpr std::array<std::uint32_t, 5> OpusRateTable = {8000, 12000, 16000, 24000, Rate48000};

// MP3 bit rates in kbit/s, indexed by LameBits.
inline constexpr std::array<std::uint16_t, 17> BitrateTable = {
    8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

inline constexpr std::int16_t DefaultLameBits = 11; // 128 kbit/s

// WavChannel is the WAV output channel count itself; larger stored values are taken as
// automatic rather than asking the effects chain for thousands of channels (WavChannelsOf).
inline constexpr std::int32_t MaxOutputChannels = 64;

// Decoded samples of MP3 sources, and of WAV sources converted to MP3, keep their top
// 10 bits only, unless the settings ask for full precision (MasksDecodedSamples).
inline constexpr std::uint32_t SampleMask = 0xFFC00000u;

// Loudness targets in LUFS and true-peak ceilings in dBTP that a setting may hold.
inline constexpr double MinLoudness = -31.0;
inline constexpr double MaxLoudness = -5.0;
inline constexpr double MinTruePeak = -9.0;
inline constexpr double MaxTruePeak = 0.0;
inline constexpr double DefaultTruePeak = -1.0;

// Settings.Placement: where each output goes.
inline constexpr std::int16_t PlaceInFolder = 0;
inline constexpr std::int16_t PlaceNextToSource = 1;
inline constexpr std::int16_t PlaceKeepingTree = 2;
// Settings.Existing: what an output that exists under the name makes of its file.
inline constexpr std::int16_t NewNameWhenExists = 0;
inline constexpr std::int16_t SkipWhenExists = 1;
inline constexpr std::int16_t UpdateWhenOlder = 2;
inline constexpr const char* DefaultNamePattern = "{name}";

// Quality value handed to the MP3 encoder.
inline constexpr std::uint32_t EncoderQuality = 9;

// The ranges and defaults of the settings of the formats beyond WAV and MP3. A value
// outside its range (from an edited Config.ini) is taken as the default.
inline constexpr std::int16_t NoVbr = -1;          // Mp3VbrQuality: constant bit rate
inline constexpr std::int16_t BestVbrQuality = 0;
inline constexpr std::int16_t WorstVbrQuality = 9;
inline constexpr std::int16_t DefaultFlacLevel = 5;
inline constexpr std::int16_t MaxFlacLevel = 8;
inline constexpr std::int16_t MinOpusBitrate = 6;
inline constexpr std::int16_t MaxOpusBitrate = 256;
inline constexpr std::int16_t DefaultOpusBitrate = 64;
inline constexpr std::int16_t MinVorbisBitrate = 64;
inline constexpr std::int16_t MaxVorbisBitrate = 320;
inline constexpr std::int16_t DefaultVorbisBitrate = 128;

// The output settings, stored in Config.ini under the key of the same name (the WAV and
// MP3 fields under "SubFormat", "Freq" and "Channel"). Values are stored as read, even
// outside their tables; the lookups below keep every use inside the tables.
struct ConversionSettings {
    std::int16_t OutputFormat = 2;  // 1 = WAV, 2 = MP3 (OutputFormatOf: the format in effect)
    std::string DesDir;             // output folder, ending with '/'
    std::int16_t WavSubFormat = 1;  // 0 = 8-bit unsigned PCM, other = 16-bit signed PCM
    std::int16_t WavFreq = 0;       // index into SampleRateTable, 0 = automatic
    std::int32_t WavChannel = 0;    // 0 = automatic, else the channel count itself
    std::int16_t LameBits = DefaultLameBits; // index into BitrateTable
    std::int16_t LameChannel = 0;   // 0 = automatic, 1 = mono, other = stereo
    std::int16_t Mp3Freq = 0;       // index into SampleRateTable, 0 = automatic
    // Everything below is stored in a section of Orlenza's own, "Orlenza", apart from the
    // keys above, under the name of its field. A format of Orlenza's own (FLAC, Opus or
    // Ogg Vorbis) is written in place of OutputFormat, which then holds the one of WAV
    // and MP3 nearest to it (SetOutputFormat); its key there is "OutputFormat" too.
    std::int16_t OwnFormat = 0;
    // 48000 Hz in place of the rate of WavFreq and Mp3Freq, which then say 44100.
    bool WavFreq48000 = false;
    bool Mp3Freq48000 = false;
    std::int16_t Mp3VbrQuality = NoVbr; // 0 (best) ... 9: variable bit rate by quality
    std::int16_t FlacBits = 16;         // 16 or 24
    std::int16_t FlacLevel = DefaultFlacLevel; // compression, 0 (fastest) ... 8 (smallest)
    std::int32_t FlacRate = 0;          // Hz, 0 = automatic
    std::int16_t FlacChannel = 0;       // 0 = automatic, 1 = mono, other = stereo
    std::int16_t OpusBitrate = DefaultOpusBitrate; // kbit/s
    std::int32_t OpusRate = 0;
    std::int16_t OpusChannel = 0;
    std::int16_t VorbisBitrate = DefaultVorbisBitrate; // nominal kbit/s
    std::int32_t VorbisRate = 0;
    std::int16_t VorbisChannel = 0;
    std::int32_t EncoderThreads = 0; // MP3 encoder streams per file: 0 automatic, 1 a single one
    // Off unless asked for; kept in the section of Orlenza's own keys in Config.ini.
    bool FullBand = false;          // no 100 Hz high-pass and no 7 kHz low-pass
    bool FullPrecision = false;     // no cut of decoded samples to their top 10 bits
    bool KeepGoing = false;         // a failed file does not stop the batch
    // On unless turned off: a tagged source's tags and picture are written into its output.
    bool Tags = true;
    bool Id3v24 = false;            // MP3 and WAV outputs get ID3v2.4 instead of ID3v2.3
    // Loudness normalisation: 0 off, else the integrated loudness outputs are brought to,
    // in LUFS (MinLoudness ... MaxLoudness), with their true peak kept at or under TruePeak.
    double Loudness = 0;
    double TruePeak = DefaultTruePeak; // dBTP, MinTruePeak ... MaxTruePeak
    bool ReplayGain = false;        // the output's tags get its ReplayGain track gain and peak
    // The window's batch: files converted at once, each in a worker process of its own;
    // 0 one per core, 1 one after another in the window's own process.
    std::int32_t FilesAtOnce = 0;
    // Where outputs go and under what name: the output folder (PlaceInFolder, the
    // default), next to each source, or below the output folder in the tree of the folder
    // each source was added with; NamePattern names the file, "{name}" being the source's
    // name (see the engine's OutputPattern); SafeNames mends what FAT, exFAT and NTFS refuse.
    std::int16_t Placement = PlaceInFolder;
    std::string NamePattern = DefaultNamePattern;
    bool SafeNames = false;
    // When an output of the name exists: a new name (NewNameWhenExists, the default), the
    // file left out, or converted again when the source is newer and the old output replaced.
    std::int16_t Existing = NewNameWhenExists;
    bool KeepTime = false;          // outputs get their source's modification time

    bool operator==(const ConversionSettings&) const = default;
};

// A file is measured before it is converted when it is normalised or tagged with its
// ReplayGain.
inline bool MeasuresLoudness(const ConversionSettings& settings)
{
    return settings.Loudness != 0 || settings.ReplayGain;
}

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

// The format of the eight keys (1 WAV, 2 MP3) that stands in for a format of Orlenza's
// own in OutputFormat: lossless FLAC for WAV, lossy Opus and Vorbis for MP3; WAV and MP3
// stand for themselves.
inline std::int16_t StandInFormatOf(std::int32_t format)
{
    return format == Flac || format == Wav ? 1 : 2;
}

// The output format in effect: a format of Orlenza's own where one is set, else that
// of the stored OutputFormat.
inline std::int16_t OutputFormatOf(const ConversionSettings& s)
{
    return IsOwnFormat(s.OwnFormat) ? s.OwnFormat : OutputFormatOf(s.OutputFormat);
}

// The format as stored: a format of Orlenza's own, else OutputFormat as it is, which may
// be a value no format has (the windows show it as such).
inline std::int16_t StoredFormatOf(const ConversionSettings& s)
{
    return IsOwnFormat(s.OwnFormat) ? s.OwnFormat : s.OutputFormat;
}

// Makes format the one in effect: WAV or MP3 in OutputFormat alone, one of Orlenza's own
// beside its stand-in.
inline void SetOutputFormat(ConversionSettings& s, std::int16_t format)
{
    const bool own = IsOwnFormat(format);
    s.OwnFormat = own ? format : 0;
    s.OutputFormat = own ? StandInFormatOf(format) : format;
}

// Whether a decoder cuts its samples to SampleMask: a lossy source (MP3, AAC, Vorbis,
// Opus, WMA ...) always, as MP3 sources are; a lossless one (WAV, FLAC, ALAC, AIFF ...) as
// WAV sources are, only for the MP3 encoder, which asked for the cut. Never with full
// precision.
inline bool MasksDecodedSamples(const ConversionSettings& settings, bool lossySource)
{
    return !settings.FullPrecision && (lossySource || OutputFormatOf(settings) == Mp3);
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

// The setting's value when it lies in [low, high], else the fallback.
inline std::int32_t InRange(std::int32_t value, std::int32_t low, std::int32_t high, std::int32_t fallback)
{
    return value >= low && value <= high ? value : fallback;
}

// The fixed rate of a rate setting of FLAC, Opus or Vorbis: the rate itself when the
// table has it, else 0 (automatic).
template <std::size_t N>
std::uint32_t ListedRate(std::int32_t rate, const std::array<std::uint32_t, N>& table)
{
    for (const std::uint32_t listed : table)
        if (static_cast<std::int64_t>(listed) == rate)
            return listed;
    return 0;
}

// The variable-bit-rate quality of the MP3 settings, or NoVbr for constant bit rate.
inline std::int16_t VbrQuality(const ConversionSettings& s)
{
    return static_cast<std::int16_t>(InRange(s.Mp3VbrQuality, BestVbrQuality, WorstVbrQuality, NoVbr));
}
inline std::int32_t FlacBitsOf(const ConversionSettings& s) { return s.FlacBits == 24 ? 24 : 16; }
inline std::int32_t FlacLevelOf(const ConversionSettings& s)
{
    return InRange(s.FlacLevel, 0, MaxFlacLevel, DefaultFlacLevel);
}
inline std::uint32_t OpusKbps(const ConversionSettings& s)
{
    return static_cast<std::uint32_t>(InRange(s.OpusBitrate, MinOpusBitrate, MaxOpusBitrate, DefaultOpusBitrate));
}
inline std::uint32_t VorbisKbps(const ConversionSettings& s)
{
    return static_cast<std::uint32_t>(
        InRange(s.VorbisBitrate, MinVorbisBitrate, MaxVorbisBitrate, DefaultVorbisBitrate));
}

// The rate the settings fix for an output format, or 0 when they leave it automatic.
inline std::uint32_t FixedRate(const ConversionSettings& s, std::int32_t format)
{
    switch (format) {
    case Wav: return s.WavFreq48000 ? Rate48000 : TableRate(s.WavFreq);
    case Flac: return ListedRate(s.FlacRate, WideRateTable);
    case Opus: return ListedRate(s.OpusRate, OpusRateTable);
    case Vorbis: return ListedRate(s.VorbisRate, WideRateTable);
    default: return s.Mp3Freq48000 ? Rate48000 : TableRate(s.Mp3Freq);
    }
}

// The channel setting of an output format: 0 automatic, 1 mono, any other value stereo;
// for WAV, the channel count itself.
inline std::int32_t ChannelSetting(const ConversionSettings& s, std::int32_t format)
{
    switch (format) {
    case Wav: return s.WavChannel;
    case Flac: return s.FlacChannel;
    case Opus: return s.OpusChannel;
    case Vorbis: return s.VorbisChannel;
    default: return s.LameChannel;
    }
}
