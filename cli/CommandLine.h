#pragma once

#include "ConversionSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Setting overrides apply to this run only unless
// Save is given.
struct CommandLine {
    std::optional<std::string> OutputFolder;
    std::optional<std::int16_t> OutputFormat;   // AudioFormat
    std::optional<std::int32_t> Bitrate;        // kbit/s, for the effective format
    std::optional<std::uint32_t> Rate;          // Hz, 0 automatic
    std::optional<std::int32_t> ChannelMode;    // 0 automatic, 1 mono, 2 stereo
    std::optional<std::int32_t> Bits;           // sample size: 8 or 16 for WAV, 16 or 24 for FLAC
    std::optional<std::int16_t> FlacLevel;      // 0 ... 8
    std::optional<std::int16_t> Vbr;            // MP3 VBR quality 0 ... 9, NoVbr for constant bit rate
    std::optional<std::int32_t> EncoderThreads; // 0 automatic, 1 the single encoder
    std::optional<int> Jobs;                    // files converted at once
    std::optional<bool> FullBand;
    std::optional<bool> FullPrecision;
    std::optional<bool> KeepGoing;
    std::optional<bool> Tags;
    std::optional<bool> Id3v24;
    std::optional<double> Loudness; // LUFS, 0 off
    std::optional<double> TruePeak; // dBTP
    std::optional<bool> ReplayGain;
    std::optional<std::string> FilesFrom; // a list of inputs, "-" for standard input
    bool NullSeparated = false;           // the list's paths end with NUL, not a line break
    std::optional<std::string> Report;    // the JSON Lines report, "-" for standard output
    std::optional<std::int16_t> Placement; // PlaceInFolder, PlaceNextToSource or PlaceKeepingTree
    std::optional<std::string> NamePattern;
    std::optional<bool> SafeNames;
    std::optional<std::int16_t> Existing;  // NewNameWhenExists, SkipWhenExists or UpdateWhenOlder
    std::optional<bool> KeepTime;
    bool Save = false;
    bool ShowSettings = false;
    bool Quiet = false;
    bool Recursive = false;
    std::vector<std::string> Inputs;

    bool HasInputs() const { return !Inputs.empty() || FilesFrom; }

    // Applies the overrides; bit rate, rate, sample size and channels go to the fields of
    // the effective format. Returns the usage error (with its hint) for a value that
    // format does not take, with settings then partly changed; empty when all is well.
    std::string ApplyTo(ConversionSettings& settings) const;
    // Options given that the effective output format does not use, one text each.
    std::vector<std::string> UnusedOptions(const ConversionSettings& effective) const;
};

struct ParseResult {
    enum Kind { Run, Help, Version, UsageError } Action = Run;
    CommandLine Line;
    std::string Text; // help or version text, or the usage error with a hint
};

ParseResult ParseCommandLine(const std::vector<std::string>& arguments);

// A wrong command line's message (it may quote what was typed) and the hint to --help.
std::string UsageErrorText(const std::string& message);

// The whole --help text, which the man page is made from.
std::string HelpText();

// The effective settings as the user reads them.
std::string DescribeSettings(const ConversionSettings& settings, const std::string& settingsFile);

// One line saying what a run writes: format, its settings and the output folder.
std::string DescribeRun(const ConversionSettings& settings);
