#pragma once

// Loudness as measured by a tool that is not ours, and sources whose level the tests
// know: the ffmpeg CLI's ebur128 filter (its own implementation of BS.1770, true peak
// by oversampling to 192 kHz).

#include <string>
#include <vector>

namespace testaudio {

struct ToolLoudness {
    double Integrated = 0; // LUFS; -70 for silence, as ffmpeg says
    double TruePeak = 0;   // dBTP; -inf for silence
};
// Throws when ffmpeg cannot measure the file.
ToolLoudness Ebur128WithTool(const std::string& path);

// Sources with a character of their own, interleaved in [-1, 1).
// Syllables of a voiced buzz (150 Hz and its harmonics) under a 4 Hz envelope with
// pauses, its peaks at peak.
std::vector<double> SpeechLike(int rate, int channels, double seconds, double peak);
// A chord over a square-wave bass with a click on every beat, its sample peaks at peak:
// the filters raise them further.
std::vector<double> MusicLike(int rate, int channels, double seconds, double peak);
// A 220 Hz square wave at peak: the filters' ringing takes it far past its level.
std::vector<double> Square(int rate, int channels, double seconds, double peak);

} // namespace testaudio
