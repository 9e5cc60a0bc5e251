#pragma once

#include <cstdint>

// Media information of one file-list entry, filled by probing.
struct AudioFileInfo {
    std::int32_t Invalid = 0;      // nonzero: the file cannot be converted
    std::uint8_t Format = 0;       // SourceFormat: what the file holds, 0 for none Orlenza reads
    std::uint32_t SampleRate = 0;  // Hz
    std::uint32_t Channels = 0;
    std::int64_t SampleCount = 0;  // frames x channels
    double SizeMB = 0;             // bytes / 1048576
    double Duration = 0;           // seconds
    std::uint8_t Decoder = 0;      // SourceDecoder that reads the file, 0 until probed
    // From the file's tags, for sorting the list by them; 0 when not tagged.
    std::uint32_t Track = 0;
    std::uint32_t Year = 0;
};
