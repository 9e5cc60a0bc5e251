#pragma once

// Sources of every kind Orlenza reads beyond WAV and MP3, each made by an installed tool
// (ffmpeg, sox, flac, oggenc, opusenc) from a WAV file of a swept sine that the test
// writes first, and an independent view of what they decode to.

#include "TestAudio.h"

#include <ostream>
#include <string>
#include <vector>

namespace testaudio {

struct SourceCase {
    const char* Id;       // test name
    const char* Name;     // file name of the source
    const char* Type;     // what the Type column shows
    int Decoder;          // SourceDecoder that reads it
    bool Lossless;
    int Rate;             // of the WAV it is made from
    int Channels;
    int Subformat;        // of that WAV (SF_FORMAT_PCM_16, _PCM_24)
    const char* Command;  // makes {out} from {in}
    int DecodedRate = 0;  // where the codec decodes at another rate (Opus: 48000)

    int RateDecoded() const { return DecodedRate != 0 ? DecodedRate : Rate; }
};

inline void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.Id; }

// One case of each format, and a few at odd rates and channel counts.
std::vector<SourceCase> SourceCases();

// Makes the case's source in folder from a WAV of its rate, channels and sample size
// (1.7 s of a sweep) and returns its path; the WAV stays beside it as "<name>.in.wav".
std::string MakeSource(const SourceCase& c, const std::string& folder);

// What the ffmpeg tool decodes from the source (options as for DecodeWithTool), cut to
// the length in frames ffprobe reports where that is shorter: ffmpeg 5.1's tool leaves in
// the padding at the end that the container marks off (an MP4 edit list, the granule
// position of an Ogg Vorbis stream's last page), which its own probe does not count.
SoundFile ReferenceDecode(const std::string& path, const std::string& options = "-c:a pcm_s32le");

} // namespace testaudio
