/*
 * Turns the program's byte arguments into a CommandLine of optional values, lays those over the
 * settings read from Config.ini, and renders help and settings as text. ParseCommandLine registers
 * every row of Options() with QCommandLineParser, refuses contradictory switches, then calls each
 * given option's Set function in table order; each Set either stores a field or returns the usage
 * error's text. ApplyTo later copies only the fields that were given into ConversionSettings and
 * checks the values whose meaning depends on the effective output format. UnusedOptions names the
 * given options that this format ignores. HelpText draws the option list from the same table
 * through OptionLines, while DescribeSettings and DescribeRun describe the settings in force.
 */
#include "CommandLine.h"

#include "AudioFormat.h"
#include "IniFile.h"
#include "SegmentEncoder.h"
#include "TerminalText.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

namespace {

// Searches table linearly from index first and returns the index of the first element that equals
// value once cast to long, narrowed to int16, or nullopt when nothing matches. A first above zero
// keeps a match off the leading entries: searching a table {0, 8000, 16000} for 16000 from 1 gives
// 2.
template <typename Table>
std::optional<std::int16_t> IndexOf(const Table& table, long value, std::size_t first)
{
    for (std::size_t i = first; i < table.size(); ++i)
        if (static_cast<long>(table[i]) == value)
            return static_cast<std::int16_t>(i);
    return std::nullopt;
}

// Parses whole decimal text with QString::toLong. Text that is not a number, including empty text,
// gives nullopt rather than the 0 that toLong returns on failure.
std::optional<long> Number(const QString& text)
{
    bool ok = false;
    const long value = text.toLong(&ok);
    return ok ? std::optional<long>(value) : std::nullopt;
}

// A decimal number with a point, never a comma, whatever the locale says.
std::optional<double> Decimal(const QString& text)
{
    // The text is trimmed before parsing. A result that parses but is not finite (an infinity or
    // NaN) is refused too, so callers only ever range-check real numbers.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Joins the table's values from index first as "a, b, c", for help lines and error texts, so the
// lists shown always match the tables that are checked against.
QString ListOf(const auto& table, std::size_t first)
{
    QStringList values;
    for (std::size_t i = first; i < table.size(); ++i)
        values << QString::number(table[i]);
    return values.join(", ");
}

std::string RateText(std::uint32_t rate)
{
    // A stored rate of 0 means the rate is chosen automatically; every other value prints in
    // hertz.
    return rate == 0 ? "automatic" : std::to_string(rate) + " Hz";
}

// What the conversion makes of a stored channel setting: a WAV count outside the ones
// there are is automatic, an MP3 mode other than 0 and 1 stereo.
std::string ChannelText(std::int32_t mode, bool wav)
{
    // The stored WAV value is first mapped to a channel count, so that count decides the text
    // rather than the raw setting.
    if (wav)
        mode = WavChannelsOf(mode);
    if (mode == 0)
        return "automatic";
    if (mode == 1)
        return "mono";
    // Any MP3 mode other than 0 and 1 reads as stereo; a WAV count above 2 reads as "N channels".
    if (mode == 2 || !wav)
        return "stereo";
    return std::to_string(mode) + " channels";
}

// Arguments are bytes and a file name may hold any but "/" and NUL, while the parser
// works on UTF-16. A byte that is no part of a UTF-8 character travels as a lone
// surrogate (U+DC80 and up) and comes back as itself, so every name survives parsing.
QString FromArgument(const std::string& bytes)
{
    // Walks the bytes one UTF-8 character at a time. Each well-formed character is appended as
    // itself; otherwise a single byte is escaped and the walk moves on by one. For "a\xFFb" this
    // gives 'a', then U+DCFF for the byte 0xFF, then 'b'.
    QString text;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8CharacterLength(bytes, at);
        // Qt also refuses what the length alone lets through (overlong forms, surrogates).
        const QString character = length != 0 ? QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(length))
                                              : QString();
        // A length of 0, a decoding Qt refuses, or one that yields U+FFFD all count as an
        // undecodable byte. Because Qt refuses encoded surrogates, no well-formed character ever
        // lands in U+DC80..U+DCFF, so ToArgument can read every unit in that range as an escaped
        // byte.
        if (character.isEmpty() || character.contains(QChar::ReplacementCharacter)) {
            text += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
            ++at;
        } else {
            text += character;
            at += length;
        }
    }
    return text;
}

// Undoes FromArgument, so ToArgument(FromArgument(b)) == b for any argument b. Each escaped unit
// becomes its byte again; everything else is encoded as UTF-8.
std::string ToArgument(const QString& text)
{
    std::string bytes;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        // A high surrogate followed by a low one is a single character outside the BMP. It has to
        // be encoded as one two-unit string to get its four-byte UTF-8 form.
        const bool pair = QChar::isHighSurrogate(unit) && at + 1 < text.size() && text[at + 1].isLowSurrogate();
        // 0xDC80..0xDCFF are exactly the units FromArgument produces for the bytes 0x80..0xFF.
        // Subtracting 0xDC00 gives the byte back, e.g. U+DCFF becomes 0xFF.
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes += static_cast<char>(unit - 0xDC00);
        } else {
            bytes += text.mid(at, pair ? 2 : 1).toUtf8().toStdString();
            // Skips the low surrogate that was just encoded together with its high one.
            at += pair ? 1 : 0;
        }
    }
    return bytes;
}

// One option: its names (a one-letter one first, if any), the name of its value (none
// for a switch), its line of help, and what it does to the command line, giving the
// usage error's text when the value will not do.
struct Option {
    // Handed to QCommandLineOption as they are, so a one-letter name is typed with "-" and a
    // longer one with "--".
    QStringList Names;
    // An empty value name registers the option as a switch that takes no value. It also decides
    // whether OptionLines shows "=VALUE".
    QString Value;
    QString Help;
    // An empty QString means the value was stored. Help and version carry no function, because
    // ParseCommandLine answers them before any Set runs.
    std::function<QString(CommandLine&, const QString& value)> Set;
};

QString SetOutputFolder(CommandLine& line, const QString& value)
{
    // Refused explicitly, so an empty value never resolves to the current folder.
    if (value.isEmpty())
        return "the output folder must not be empty";
    // Made absolute in bytes: through QString the current folder's name would lose
    // whatever bytes of it are no UTF-8.
    std::error_code error;
    // A relative value is resolved against the current folder. Working on the path's bytes keeps
    // the argument exactly as typed.
    const std::filesystem::path absolute = std::filesystem::absolute(ToArgument(value), error);
    if (error)
        return "the output folder cannot be found: " + QString::fromStdString(error.message());
    // lexically_normal folds "." and ".." without touching the disk: "/a/./b/../c" becomes "/a/c".
    // ApplyTo adds the trailing '/' later.
    line.OutputFolder = absolute.lexically_normal().string();
    return {};
}

// A file named on the command line, "-" left as it is.
QString SetFile(std::optional<std::string> CommandLine::*field, CommandLine& line, const QString& value,
                const char* what)
{
    if (value.isEmpty())
        return QString("the file name of ") + what + " must not be empty";
    // Stored through ToArgument, so a name holding bytes that are not UTF-8 comes back byte for
    // byte.
    line.*field = ToArgument(value);
    return {};
}

QString SetFilesFrom(CommandLine& line, const QString& value)
{
    return SetFile(&CommandLine::FilesFrom, line, value, "--files-from");
}

QString SetReport(CommandLine& line, const QString& value)
{
    return SetFile(&CommandLine::Report, line, value, "--report");
}

// The names -f takes, with the format each stands for.
const std::pair<const char*, AudioFormat> FormatNames[] = {
    {"mp3", Mp3}, {"wav", Wav}, {"flac", Flac}, {"opus", Opus}, {"ogg", Vorbis}, {"vorbis", Vorbis},
};

// Compares case-insensitively, so "MP3" and "Ogg" are taken. Both "ogg" and "vorbis" select
// Vorbis.
QString SetFormat(CommandLine& line, const QString& value)
{
    for (const auto& [name, format] : FormatNames)
        if (value.toLower() == name) {
            line.OutputFormat = format;
            return {};
        }
    return "unknown format '" + value + "' (use mp3, wav, flac, opus or ogg)";
}

// Checked against the effective format once Config.ini is read.
QString SetBitrate(CommandLine& line, const QString& value)
{
    // Only a loose range here. The per-format limits and the MP3 table are checked in ApplyTo,
    // once the effective format is known.
    const auto kbps = Number(value);
    if (!kbps || *kbps < 1 || *kbps > 1000)
        return "bit rate must be a number of kbit/s";
    line.Bitrate = static_cast<std::int32_t>(*kbps);
    return {};
}

// "auto", in any case, is stored as 0, the value RateText and ApplyTo read as automatic.
QString SetRate(CommandLine& line, const QString& value)
{
    if (value.toLower() == "auto") {
        line.Rate = 0;
        return {};
    }
    const auto hz = Number(value);
    // Only a rate in WideRateTable passes. ApplyTo narrows this further for Opus.
    if (!hz || !IndexOf(WideRateTable, *hz, 0))
        return "rate must be auto or one of " + ListOf(WideRateTable, 0);
    line.Rate = static_cast<std::uint32_t>(*hz);
    return {};
}

QString SetChannels(CommandLine& line, const QString& value)
{
    // The position in this list is the stored mode: auto 0, mono 1, stereo 2. These are the values
    // ChannelText names.
    const QStringList modes = {"auto", "mono", "stereo"};
    const auto mode = modes.indexOf(value.toLower());
    if (mode < 0)
        return "channels must be auto, mono or stereo";
    line.ChannelMode = static_cast<std::int32_t>(mode);
    return {};
}

// Compares the exact text, so " 16" or "016" is refused. Which sizes each format takes is decided
// in ApplyTo.
QString SetBits(CommandLine& line, const QString& value)
{
    if (value != "8" && value != "16" && value != "24")
        return "bits must be 8 or 16 (WAV), 16 or 24 (FLAC)";
    line.Bits = value.toInt();
    return {};
}

QString SetFlacLevel(CommandLine& line, const QString& value)
{
    const auto level = Number(value);
    // The trimmed comparison refuses padded text such as " 5" that the number check alone would
    // not.
    if (!level || *level < 0 || *level > MaxFlacLevel || value.trimmed() != value)
        return "FLAC level must be a number from 0 to " + QString::number(MaxFlacLevel);
    line.FlacLevel = static_cast<std::int16_t>(*level);
    return {};
}

QString SetVbr(CommandLine& line, const QString& value)
{
    const auto quality = Number(value);
    // The accepted range comes from BestVbrQuality and WorstVbrQuality; the message names 0 and 9.
    if (!quality || *quality < BestVbrQuality || *quality > WorstVbrQuality)
        return "VBR quality must be a number from 0 (best) to 9";
    line.Vbr = static_cast<std::int16_t>(*quality);
    return {};
}

QString SetJobs(CommandLine& line, const QString& value)
{
    const auto count = Number(value);
    // Anything outside 1..64 is refused, including 0, which is never stored here.
    if (!count || *count < 1 || *count > 64)
        return "jobs must be a number from 1 to 64";
    line.Jobs = static_cast<int>(*count);
    return {};
}

QString SetEncoderThreads(CommandLine& line, const QString& value)
{
    // "auto" is stored as 0. A typed "0" is refused, though, because a number must be at least 1:
    // "0" gives count 0, automatic is false, and 0 < 1 fails.
    const bool automatic = value.toLower() == "auto";
    const auto count = automatic ? std::optional<long>(0) : Number(value);
    if (!count || (!automatic && *count < 1) || *count > MaxEncoderThreads)
        return "encoder threads must be auto or a number from 1 to " + QString::number(MaxEncoderThreads);
    line.EncoderThreads = static_cast<std::int32_t>(*count);
    return {};
}

QString SetLoudness(CommandLine& line, const QString& value)
{
    if (value.toLower() == "off") {
        // 0 is the value DescribeSettings and DescribeRun read as "not normalised", so "off" and a
        // target of 0 cannot be told apart.
        line.Loudness = 0.0;
        return {};
    }
    const auto lufs = Decimal(value);
    if (!lufs || *lufs < MinLoudness || *lufs > MaxLoudness)
        return QString("loudness must be off or a number of LUFS from %1 to %2").arg(MinLoudness).arg(MaxLoudness);
    line.Loudness = *lufs;
    return {};
}

QString SetTruePeak(CommandLine& line, const QString& value)
{
    // Parsed with a point as the decimal mark and checked against MinTruePeak..MaxTruePeak.
    const auto dbtp = Decimal(value);
    if (!dbtp || *dbtp < MinTruePeak || *dbtp > MaxTruePeak)
        return QString("true peak must be a number of dBTP from %1 to %2").arg(MinTruePeak).arg(MaxTruePeak);
    line.TruePeak = *dbtp;
    return {};
}

QString SetNamePattern(CommandLine& line, const QString& value)
{
    // Either line break is refused, whichever kind it is.
    if (value.contains(QChar('\n')) || value.contains(QChar('\r')))
        return "a name pattern cannot hold a line break";
    // An empty value sets the default pattern outright rather than storing an empty string.
    line.NamePattern = value.isEmpty() ? std::string(DefaultNamePattern) : value.toStdString();
    return {};
}

// A switch that sets a flag, or a stored setting to a fixed value.
template <typename Field, typename Value>
auto Sets(Field CommandLine::*field, Value value)
{
    // Captures the member pointer and the value by copy. The value text is ignored, and an empty
    // QString reports success, as a switch needs.
    return [field, value](CommandLine& line, const QString&) {
        line.*field = value;
        return QString();
    };
}

// Every option, in the order --help lists them. A new option is one more row here.
const std::vector<Option>& Options()
{
    // Built once, on the first call. ParseCommandLine pairs row i of this table with the i-th
    // QCommandLineOption it creates, so both loops there rely on this single, unchanging order.
    static const std::vector<Option> options = {
        {{"o", "output"}, "dir", "write the converted files into DIR", SetOutputFolder},
        {{"f", "format"}, "format", "output format: mp3, wav, flac, opus or ogg (Ogg Vorbis)", SetFormat},
        {{"b", "bitrate"}, "kbps",
         "bit rate in kbit/s: for MP3 one of " + ListOf(BitrateTable, 0) + "; for Opus "
             + QString::number(MinOpusBitrate) + " to " + QString::number(MaxOpusBitrate) + "; for Ogg Vorbis "
             + QString::number(MinVorbisBitrate) + " to " + QString::number(MaxVorbisBitrate) + " (nominal)",
         SetBitrate},
        {{"vbr"}, "n", "MP3 of variable bit rate at quality N, 0 (best) to 9, instead of a constant -b", SetVbr},
        {{"no-vbr"}, {}, "MP3 of constant bit rate, though Config.ini says VBR", Sets(&CommandLine::Vbr, NoVbr)},
        {{"r", "rate"}, "hz",
         "output rate: auto, or " + ListOf(WideRateTable, 0) + "; Opus takes " + ListOf(OpusRateTable, 0)
             + " only",
         SetRate},
        {{"c", "channels"}, "mode", "output channels: auto, mono or stereo", SetChannels},
        {{"bits"}, "bits", "sample size: 8 or 16 for WAV, 16 or 24 for FLAC", SetBits},
        {{"flac-level"}, "n", "FLAC compression level, 0 (fastest) to 8 (smallest)", SetFlacLevel},
        {{"full-band"}, {}, "leave out the 100 Hz high-pass and the 7 kHz low-pass filter",
         Sets(&CommandLine::FullBand, true)},
        {{"no-full-band"}, {}, "filter as usual, though Config.ini says full band", Sets(&CommandLine::FullBand, false)},
        {{"full-precision"}, {}, "keep every bit of the samples: no cut to 10 bits for MP3 work",
         Sets(&CommandLine::FullPrecision, true)},
        {{"no-full-precision"}, {}, "cut to 10 bits as usual, though Config.ini says full precision",
         Sets(&CommandLine::FullPrecision, false)},
        {{"keep-going"}, {}, "go on past a failed file: convert every file that can be, then say how many failed",
         Sets(&CommandLine::KeepGoing, true)},
        {{"no-keep-going"}, {}, "stop at the first failed file, though Config.ini says keep going",
         Sets(&CommandLine::KeepGoing, false)},
        {{"no-tags"}, {}, "leave out the source's tags and picture (carried into the output by default)",
         Sets(&CommandLine::Tags, false)},
        {{"tags"}, {}, "carry the tags over, though Config.ini says no tags", Sets(&CommandLine::Tags, true)},
        {{"id3v2.4"}, {}, "write ID3v2.4 tags into MP3 and WAV files instead of ID3v2.3, which more players read",
         Sets(&CommandLine::Id3v24, true)},
        {{"no-id3v2.4"}, {}, "write ID3v2.3 tags, though Config.ini says ID3v2.4", Sets(&CommandLine::Id3v24, false)},
        {{"loudness"}, "lufs",
         "normalise each file to LUFS integrated loudness (-31 to -5; -16 podcasts, -23 broadcast, -14 streaming "
         "music), measured after the filters, with one gain per file; off: leave the level as it is (the default)",
         SetLoudness},
        {{"true-peak"}, "dbtp",
         "the highest true peak a normalised file may reach, in dBTP (-9 to 0, default -1): the gain stays under it",
         SetTruePeak},
        {{"replaygain"}, {}, "write the output's ReplayGain track gain and peak into its tags; the audio is untouched",
         Sets(&CommandLine::ReplayGain, true)},
        {{"no-replaygain"}, {}, "write no ReplayGain, though Config.ini says so", Sets(&CommandLine::ReplayGain, false)},
        {{"j", "jobs"}, "n", "convert N files at once (default: one per core; 1: one after another)", SetJobs},
        {{"encoder-threads"}, "n",
         "MP3 encoder threads per file: auto, or 1 to " + QString::number(MaxEncoderThreads) + " (1: a single encoder)",
         SetEncoderThreads},
        {{"R", "recursive"}, {}, "search folders and their subfolders", Sets(&CommandLine::Recursive, true)},
        {{"keep-tree"}, {}, "recreate below DIR the subfolders of a FOLDER (with -R) that the files come from, instead of putting every file into DIR itself",
         Sets(&CommandLine::Placement, PlaceKeepingTree)},
        {{"next-to-source"}, {}, "write each output into its source's own folder instead of DIR",
         Sets(&CommandLine::Placement, PlaceNextToSource)},
        {{"no-keep-tree"}, {}, "put every file into DIR itself, though Config.ini says otherwise",
         Sets(&CommandLine::Placement, PlaceInFolder)},
        {{"no-next-to-source"}, {}, "the same as --no-keep-tree", Sets(&CommandLine::Placement, PlaceInFolder)},
        {{"name"}, "pattern",
         "name each output by PATTERN, a '/' making a folder: {name} (the source's name, the default), {artist}, "
         "{albumartist}, {album}, {title}, {track}, {track:02} (two digits), {disc}, {year}, {genre}; a field the "
         "file lacks reads \"Unknown Artist\" and so on; see Output names",
         SetNamePattern},
        {{"safe-names"}, {}, "make names that FAT, exFAT and NTFS take: no <>:\"\\|?*, no trailing dots or spaces, no device names such as CON",
         Sets(&CommandLine::SafeNames, true)},
        {{"no-safe-names"}, {}, "keep names as they are, though Config.ini says safe names", Sets(&CommandLine::SafeNames, false)},
        {{"skip-existing"}, {}, "leave out a file whose output name exists already, instead of writing \"name (2).mp3\"",
         Sets(&CommandLine::Existing, SkipWhenExists)},
        {{"update"}, {}, "convert a file only when its output is missing or older than the source; the new output replaces the older one once whole",
         Sets(&CommandLine::Existing, UpdateWhenOlder)},
        {{"no-skip-existing"}, {}, "write \"name (2).mp3\" beside an output that exists, though Config.ini says skip or update",
         Sets(&CommandLine::Existing, NewNameWhenExists)},
        {{"no-update"}, {}, "the same as --no-skip-existing", Sets(&CommandLine::Existing, NewNameWhenExists)},
        {{"keep-time"}, {}, "give each output its source's modification time", Sets(&CommandLine::KeepTime, true)},
        {{"no-keep-time"}, {}, "give outputs the time they were written, though Config.ini says keep time",
         Sets(&CommandLine::KeepTime, false)},
        {{"files-from"}, "file",
         "convert the files named in FILE too, one per line ('-': standard input); see Lists of files", SetFilesFrom},
        {{"0", "null"}, {}, "the paths of --files-from end with a NUL byte, as find -print0 writes them, not a line break",
         Sets(&CommandLine::NullSeparated, true)},
        {{"report"}, "file",
         "write how each input ended into FILE as JSON Lines ('-': standard output, the log then going to standard error); see Report",
         SetReport},
        {{"save"}, {}, "store the effective settings in Config.ini (FILE and FOLDER may be left out)",
         Sets(&CommandLine::Save, true)},
        {{"show-settings"}, {}, "print the effective settings", Sets(&CommandLine::ShowSettings, true)},
        {{"q", "quiet"}, {}, "print problems only", Sets(&CommandLine::Quiet, true)},
        {{"h", "help"}, {}, "show this help and exit", {}},
        {{"version"}, {}, "show the version and exit", {}},
    };
    return options;
}

// "  -o, --output=DIR" padded to the help's column, or on a line of its own when longer.
std::string OptionLines(const Option& option)
{
    // Help text starts at column 24, and lines wrap before passing 79 columns.
    constexpr std::size_t HelpColumn = 24;
    constexpr std::size_t Width = 79;
    std::string names = "  ";
    for (const QString& name : option.Names)
        names += (name.size() == 1 ? "-" : (names.size() > 2 ? ", --" : "    --")) + name.toStdString();
    if (!option.Value.isEmpty())
        names += "=" + option.Value.toUpper().toStdString();
    // Example: {"o", "output"} with value "dir" gives "  -o, --output=DIR", 18 columns wide. 18 +
    // 2 does not pass 24, so the help starts on the same line after 6 spaces.
    std::string text = names;
    std::size_t column = names.size();
    // Two columns are kept free between the names and the help. "    --no-full-precision" with its
    // indent is 25 wide, so its help begins on the next line instead.
    if (column + 2 > HelpColumn) {
        text += "\n";
        column = 0;
    }
    std::istringstream words(option.Help.toStdString());
    bool first = true;
    // The first word is never wrapped, whatever its length. Each later word goes onto a new line
    // when it would end past column 79.
    for (std::string word; words >> word; first = false) {
        if (!first && column + 1 + word.size() > Width) {
            text += "\n";
            column = 0;
        }
        // On a fresh line (column 0) or straight after the names, the pad reaches the help column.
        // Between words it is a single space.
        const std::size_t pad = column < HelpColumn ? HelpColumn - column : 1;
        text.append(pad, ' ');
        text += word;
        column += pad + word.size();
    }
    return text + "\n";
}

const char* const HelpHint = "Try 'orlenza-convert --help' for more information.\n";

} // namespace

// Changes only the settings whose field was given on this line; everything else keeps the value
// read from Config.ini. Returns an empty string on success, or a usage error's full text.
std::string CommandLine::ApplyTo(ConversionSettings& settings) const
{
    if (OutputFolder) {
        // A trailing '/' is added when missing, so "/tmp/out" is stored as "/tmp/out/".
        settings.DesDir = *OutputFolder;
        if (settings.DesDir.empty() || settings.DesDir.back() != '/')
            settings.DesDir += '/';
    }
    if (OutputFormat)
        SetOutputFormat(settings, *OutputFormat);
    if (EncoderThreads)
        settings.EncoderThreads = *EncoderThreads;
    if (FullBand)
        settings.FullBand = *FullBand;
    if (FullPrecision)
        settings.FullPrecision = *FullPrecision;
    if (KeepGoing)
        settings.KeepGoing = *KeepGoing;
    if (Tags)
        settings.Tags = *Tags;
    if (Id3v24)
        settings.Id3v24 = *Id3v24;
    if (Loudness)
        settings.Loudness = *Loudness;
    if (TruePeak)
        settings.TruePeak = *TruePeak;
    if (ReplayGain)
        settings.ReplayGain = *ReplayGain;
    if (FlacLevel)
        settings.FlacLevel = *FlacLevel;
    if (Vbr)
        settings.Mp3VbrQuality = *Vbr;
    if (Placement)
        settings.Placement = *Placement;
    if (NamePattern)
        settings.NamePattern = *NamePattern;
    if (SafeNames)
        settings.SafeNames = *SafeNames;
    if (Existing)
        settings.Existing = *Existing;
    if (KeepTime)
        settings.KeepTime = *KeepTime;

    // Read after -f has been applied, so it is the format this run writes. If Config.ini says Opus
    // and no -f is given, "-b 64" is checked against the Opus range.
    const std::int16_t format = OutputFormatOf(settings);
    const std::string name = FormatName(format);
    // Refused only when both options are on this line. A VBR quality that comes from Config.ini
    // alone is cleared below instead.
    if (Bitrate && Vbr && *Vbr != NoVbr && format == Mp3)
        return UsageErrorText("--vbr and --bitrate contradict each other: MP3 is written by quality or at a bit rate");
    if (Bitrate) {
        const std::int32_t kbps = *Bitrate;
        // Opus and Vorbis take any whole kbit/s between their own limits, stored in that format's
        // own field.
        if (format == Opus || format == Vorbis) {
            const bool opus = format == Opus;
            const std::int32_t low = opus ? MinOpusBitrate : MinVorbisBitrate;
            const std::int32_t high = opus ? MaxOpusBitrate : MaxVorbisBitrate;
            if (kbps < low || kbps > high)
                return UsageErrorText("the " + name + " bit rate must be from " + std::to_string(low) + " to "
                                  + std::to_string(high) + " kbit/s");
            (opus ? settings.OpusBitrate : settings.VorbisBitrate) = static_cast<std::int16_t>(kbps);
        } else if (format != Wav && format != Flac) {
            const auto index = IndexOf(BitrateTable, kbps, 0);
            if (!index)
                return UsageErrorText("the MP3 bit rate must be one of " + ListOf(BitrateTable, 0).toStdString());
            // The setting stores the value's index in BitrateTable, not the kbit/s themselves.
            settings.LameBits = *index;
            // A bit rate given means a constant one.
            if (!Vbr)
                settings.Mp3VbrQuality = NoVbr;
        }
    }
    // Sizes given for other formats are left unapplied, for UnusedOptions to report. 8 is stored
    // as sub-format 0 and 16 as 1, the values DescribeSettings reads as 8-bit unsigned and 16-bit
    // signed.
    if (Bits && format == Wav) {
        if (*Bits == 24)
            return UsageErrorText("WAV is written with 8 or 16 bits; FLAC takes 24");
        settings.WavSubFormat = *Bits == 8 ? 0 : 1;
    } else if (Bits && format == Flac) {
        if (*Bits == 8)
            return UsageErrorText("FLAC is written with 16 or 24 bits; WAV takes 8");
        settings.FlacBits = static_cast<std::int16_t>(*Bits);
    }
    // Each format keeps its own rate field, with 0 meaning automatic. The same -r therefore
    // changes only the effective format's setting.
    if (Rate) {
        const std::uint32_t hz = *Rate;
        switch (format) {
        case Flac: settings.FlacRate = static_cast<std::int32_t>(hz); break;
        case Vorbis: settings.VorbisRate = static_cast<std::int32_t>(hz); break;
        case Opus:
            // WideRateTable accepts rates Opus does not, so a fixed Opus rate is checked again
            // against OpusRateTable.
            if (hz != 0 && !IndexOf(OpusRateTable, hz, 0))
                return UsageErrorText("Opus takes the rates " + ListOf(OpusRateTable, 0).toStdString() + " only");
            settings.OpusRate = static_cast<std::int32_t>(hz);
            break;
        // WAV, MP3 and any other format value. For -r 48000 the 48000 flag is set and the Freq key
        // gets Freq44100. For -r 22050 the flag is cleared and the key gets 22050's index in
        // SampleRateTable, searched from 1. For auto both are cleared.
        default: {
            // 48000 lies beyond the table that WAV and MP3 store: it goes into the switch
            // of its own, and the table's 44100 into the Freq key.
            const bool wav = format == Wav;
            (wav ? settings.WavFreq48000 : settings.Mp3Freq48000) = hz == Rate48000;
            (wav ? settings.WavFreq : settings.Mp3Freq) = static_cast<std::int16_t>(
                hz == Rate48000 ? Freq44100 : hz == 0 ? 0 : *IndexOf(SampleRateTable, hz, 1));
        }
        }
    }
    // The mode (0 auto, 1 mono, 2 stereo) goes into the effective format's own channel field. The
    // default branch writes the MP3 setting.
    if (ChannelMode) {
        switch (format) {
        case Wav: settings.WavChannel = *ChannelMode; break;
        case Flac: settings.FlacChannel = static_cast<std::int16_t>(*ChannelMode); break;
        case Opus: settings.OpusChannel = static_cast<std::int16_t>(*ChannelMode); break;
        case Vorbis: settings.VorbisChannel = static_cast<std::int16_t>(*ChannelMode); break;
        default: settings.LameChannel = static_cast<std::int16_t>(*ChannelMode);
        }
    }
    return {};
}

// Lists the options given on this line that do nothing for the effective format, each as one
// message ending with that format's name. An empty list means every option given applies.
std::vector<std::string> CommandLine::UnusedOptions(const ConversionSettings& effective) const
{
    const std::int16_t format = OutputFormatOf(effective);
    const std::string files = std::string("; it does not change ") + FormatName(format) + " files";
    std::vector<std::string> unused;
    // Bits matter only to WAV and FLAC.
    if (Bits && format != Wav && format != Flac)
        unused.push_back("--bits is for WAV and FLAC output" + files);
    if (Bitrate && (format == Wav || format == Flac))
        unused.push_back("--bitrate is for MP3, Opus and Ogg Vorbis output" + files);
    if (FlacLevel && format != Flac)
        unused.push_back("--flac-level is for FLAC output" + files);
    // An explicit --no-vbr never counts as unused, whatever the format.
    if (Vbr && *Vbr != NoVbr && format != Mp3)
        unused.push_back("--vbr is for MP3 output" + files);
    return unused;
}

std::string UsageErrorText(const std::string& message)
{
    // The message goes through Printable before it is joined with the program name and the help
    // hint line.
    return "orlenza-convert: " + Printable(message) + "\n" + HelpHint;
}

// The first argument is taken as the program's name, as QCommandLineParser::parse expects, so the
// list must start with it.
ParseResult ParseCommandLine(const std::vector<std::string>& arguments)
{
    QCommandLineParser parser;
    // Each QCommandLineOption is kept, so the loop below can ask the parser about option i by
    // object and find its Set at the same index.
    std::vector<QCommandLineOption> options;
    for (const Option& option : Options()) {
        options.emplace_back(option.Names, option.Help, option.Value);
        parser.addOption(options.back());
    }

    ParseResult result;
    // Marks the result as a usage error, fills in its text and returns a copy, so each check can
    // return it directly.
    auto usageError = [&](const QString& message) {
        result.Action = ParseResult::UsageError;
        // The message may quote what was typed.
        result.Text = UsageErrorText(message.toStdString());
        return result;
    };

    QStringList list;
    // Every argument goes through FromArgument, so file names that are not UTF-8 reach the parser
    // intact.
    for (const auto& argument : arguments)
        list << FromArgument(argument);
    // Unknown options and missing values are refused here, with Qt's own message.
    if (!parser.parse(list))
        return usageError(parser.errorText());
    // Help and version are answered before any value is checked, so "-b x --help" still prints the
    // help.
    if (parser.isSet("help")) {
        result.Action = ParseResult::Help;
        result.Text = HelpText();
        return result;
    }
    if (parser.isSet("version")) {
        result.Action = ParseResult::Version;
        // The version text is joined at compile time from the ORLENZA_VERSION macro.
        result.Text = "orlenza-convert " ORLENZA_VERSION "\n";
        return result;
    }
    // Each listed switch against its "no-" form. "vbr" is one of them, so "--vbr 2 --no-vbr" is
    // refused rather than settled by order.
    for (const char* name : {"full-band", "full-precision", "keep-going", "vbr", "replaygain", "safe-names", "keep-time",
                             "keep-tree", "next-to-source", "skip-existing", "update"})
        if (parser.isSet(name) && parser.isSet(QString("no-") + name))
            return usageError(QString("--") + name + " and --no-" + name + " contradict each other");
    // Pairs of different switches that choose between the same settings: where outputs go, and
    // what happens to an output that exists.
    for (const auto& [one, other] : {std::pair{"keep-tree", "next-to-source"}, std::pair{"skip-existing", "update"}})
        if (parser.isSet(one) && parser.isSet(other))
            return usageError(QString("--") + one + " and --" + other + " contradict each other");

    CommandLine& line = result.Line;
    // Given options are applied in table order, and the first value refused ends the parse.
    // Options later in the table are then never stored.
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Option& option = Options()[i];
        if (!option.Set || !parser.isSet(options[i]))
            continue;
        if (const QString error = option.Set(line, parser.value(options[i])); !error.isEmpty())
            return usageError(error);
    }
    // Config.ini keeps a value on one line: a folder name with a line break in it would
    // be dropped from the saved settings without a word.
    if (line.Save && line.OutputFolder && !IniFile::CanHold(*line.OutputFolder))
        return usageError("an output folder with a line break in its name cannot be saved");
    // Converted back to bytes, so each input names exactly the file that was typed.
    for (const QString& input : parser.positionalArguments())
        line.Inputs.push_back(ToArgument(input));
    // -0 only changes how the --files-from list is split, so without that list it is an error.
    if (line.NullSeparated && !line.FilesFrom)
        return usageError("-0 (--null) is for the list of --files-from, and there is none");
    // A run may have no inputs only when it saves or shows the settings.
    if (!line.HasInputs() && !line.Save && !line.ShowSettings)
        return usageError("no input files");
    return result;
}

std::string HelpText()
{
    // The usage lines and the intro come first, then one block per option from Options() in table
    // order, then the fixed sections.
    std::string text =
        "Usage: orlenza-convert [OPTION]... FILE|FOLDER...\n"
        "  or:  orlenza-convert [OPTION]... --files-from=LIST [FILE|FOLDER]...\n"
        "Convert audio files (WAV, MP3, FLAC, Ogg Vorbis, Opus, AIFF, M4A/AAC, ALAC, WMA,\n"
        "AC-3 and more) into MP3, PCM WAV, FLAC, Opus or Ogg Vorbis files, with the\n"
        "settings the Orlenza window keeps in Config.ini; the options change them for\n"
        "this run. A FOLDER stands for the files in it whose extension names one of the\n"
        "formats read.\n"
        "\n"
        "Options:\n";
    for (const Option& option : Options())
        text += OptionLines(option);
    // The man page is made from this text by help2man: "Files:" and "Examples:" become
    // sections of their own, the other headings subsections of the options.
    text += "\n"
            "Defaults:\n"
            "  Until --save stores others: MP3 at " + std::to_string(TableBitrate(DefaultLameBits)) + " kbit/s; the source's rate, raised\n"
            "  to the next rate of --rate (44100 Hz at most for MP3 and WAV, 48000 Hz for\n"
            "  the others; Opus to the next rate it takes); the source's channels (stereo\n"
            "  at most); 16-bit WAV; FLAC of 16 bits at level " + std::to_string(DefaultFlacLevel) + "; Opus at " + std::to_string(DefaultOpusBitrate) + " kbit/s;\n"
            "  Ogg Vorbis at " + std::to_string(DefaultVorbisBitrate) + " kbit/s nominal; into the music folder (~/Music), else\n"
            "  the desktop folder. --show-settings prints what is in force.\n"
            "\n"
            "Processing:\n"
            "  Every file passes a 100 Hz high-pass and a 7 kHz low-pass filter (at output\n"
            "  rates of 12000 Hz and below, where 7 kHz is above half the rate, the low-pass\n"
            "  is left out). The samples of MP3 sources, and of WAV sources converted to MP3,\n"
            "  are cut to their top 10 bits before that. --full-band and --full-precision\n"
            "  leave these out. Rate and channels are converted with SoX.\n"
            "\n"
            "Output files:\n"
            "  Each takes the name of its source with the new extension (.mp3, .wav, .flac,\n"
            "  .opus, .ogg). An existing file is never replaced: the new one becomes\n"
            "  \"name (2).mp3\", \"name (3).mp3\" and so on (--skip-existing leaves the file\n"
            "  out, --update converts it only when the output is older than its source).\n"
            "  An output is written under a hidden name (.NAME.XXXXXX.orlenza-part) and gets\n"
            "  its own only when whole, so a run that is killed leaves no output that\n"
            "  could pass for a whole one; --update replaces the older output only then.\n"
            "  Outputs go into DIR, next to their sources (--next-to-source) or below DIR\n"
            "  in the tree of the FOLDER they come from (--keep-tree). Several files are\n"
            "  converted at once (-j), their log blocks printed whole and in the order\n"
            "  given. The output of a file that fails is removed (a folder it cannot be\n"
            "  written into fails it), and the first that fails starts no other file\n"
            "  (--keep-going: the others are converted all the same). A closing summary\n"
            "  on stderr counts them.\n"
            "\n"
            "Tags:\n"
            "  A source's tags (title, artist, album, track, year, genre and the rest) and\n"
            "  its cover picture are written into its output: an ID3v2.3 tag in MP3 files\n"
            "  (--id3v2.4 for ID3v2.4), a RIFF INFO list and an ID3v2 chunk in WAV files,\n"
            "  a Vorbis comment with the picture in FLAC, Opus and Ogg Vorbis files.\n"
            "  A picture over 16 MiB or tags that cannot be read are left out with a\n"
            "  warning; --no-tags leaves all of them out.\n"
            "\n"
            "Output names:\n"
            "  --name=PATTERN names outputs from the source's tags: with\n"
            "  --name='{albumartist}/{album}/{track:02} {title}' an output goes to\n"
            "  DIR/Artist/Album/07 Title.mp3. A field the file lacks reads \"Unknown Artist\",\n"
            "  \"Unknown Album\", \"Unknown Title\", \"Unknown Genre\" or \"Unknown Year\"\n"
            "  (a track or disc number 0); {albumartist} is the artist when there is none.\n"
            "  A '/' or control character in a tag becomes '_', so a tag never makes a\n"
            "  folder or climbs out of DIR; a folder named \".\" or \"..\" becomes \"_\" or\n"
            "  \"__\". Anything else in braces stays as written. Names are cut to 255 bytes.\n"
            "\n"
            "Lists of files:\n"
            "  The LIST of --files-from names a path on each line (with -0: before each NUL\n"
            "  byte, as find -print0 writes them), converted after the FILEs and FOLDERs.\n"
            "  Empty lines are left out; every other byte belongs to the name. A relative\n"
            "  path starts at the current folder, and with --keep-tree its folders are made\n"
            "  again below DIR, as rsync --files-from does: a/b.wav becomes DIR/a/b.mp3. An\n"
            "  absolute path, or one that climbs above the current folder, keeps its whole\n"
            "  folder (/x/a.wav becomes DIR/x/a.mp3). A list that cannot be read stops the\n"
            "  run before it starts (exit status 2).\n"
            "\n"
            "Report:\n"
            "  The FILE of --report gets a JSON object per line for each input (a path named\n"
            "  twice has one), in the order the inputs were named, written once it and those\n"
            "  before it have ended, then a summary. An input's object holds \"type\":\n"
            "  \"input\", \"source\", \"output\" (null when there is none), \"status\", \"reason\"\n"
            "  (the log's text, null when converted), \"audio_seconds\", \"wall_seconds\" and\n"
            "  \"warnings\" (a list of log lines). The status is converted, partial (converted\n"
            "  with a warning), skipped (nothing usable, or --skip-existing or --update\n"
            "  found its output, named in \"output\"), failed, cancelled (cut short by a\n"
            "  stop) or not-started. The summary holds \"type\": \"summary\", \"inputs\",\n"
            "  \"counts\" (one per status), \"audio_seconds\", \"wall_seconds\" and\n"
            "  \"exit_status\". A report without a summary is that of a run that was killed.\n"
            "  Paths are bytes and JSON strings Unicode: a path that is not valid UTF-8 is\n"
            "  written with U+FFFD for the bytes that are not, and its exact bytes follow in\n"
            "  base64 as \"source_base64\" (\"output_base64\"), present only then; so the\n"
            "  path is .source_base64 decoded where there is one, else .source: for one\n"
            "  line, jq -j .source_base64 | base64 -d gives its bytes back.\n"
            "\n"
            "Exit status:\n"
            "  0    every input was converted\n"
            "  1    an input was skipped, a file failed or was converted only in part, or\n"
            "       the report could not be written\n"
            "  2    the command line is wrong, the list of --files-from cannot be read or\n"
            "       the report cannot be created\n"
            "  128+N  stopped by signal N (130: Ctrl-C); the file in progress stays, shorter\n"
            "\n"
            "Files:\n"
            "  ~/.config/Orlenza/Config.ini (in $XDG_CONFIG_HOME/Orlenza when that is set)\n"
            "      the settings, shared with the Orlenza window. orlenza-convert only reads\n"
            "      them; --save writes the settings of its command line there: output\n"
            "      folder, format, bit rate or VBR quality, rate, channels, sample size,\n"
            "      FLAC level, full band, full precision, keep going, encoder threads, tags,\n"
            "      loudness, true peak, ReplayGain, where outputs go, their names, safe\n"
            "      names, what an existing output does and keep time.\n"
            "\n"
            "Examples:\n"
            "  $ orlenza-convert *.wav\n"
            "      MP3 files of the WAV files here, into the output folder of Config.ini\n"
            "  $ orlenza-convert -f wav -r 16000 -c mono -o speech recordings/\n"
            "      16 kHz mono WAV files of the WAV and MP3 files in recordings/\n"
            "  $ orlenza-convert -f opus -b 24 -c mono -o podcast interview.wav\n"
            "      a 24 kbit/s mono Opus file of a talk, as voice messages and podcasts use\n"
            "  $ orlenza-convert --loudness -16 --true-peak -1.5 -o podcast episodes/\n"
            "      MP3 files each at -16 LUFS, no true peak above -1.5 dBTP\n"
            "  $ orlenza-convert -f flac --full-band --full-precision -o archive takes/\n"
            "      FLAC files holding every sample of the WAV files in takes/\n"
            "  $ orlenza-convert -R --keep-tree --vbr 2 --full-band -o /media/player ~/Music\n"
            "      MP3 files of variable bit rate (quality 2) of a whole music tree without\n"
            "      the band limit, in the same folders; run again with --skip-existing, it\n"
            "      adds what is new\n"
            "  $ find . -name '*.wav' -print0 |\n"
            "        orlenza-convert -0 --files-from - --keep-tree -o out --report r.jsonl\n"
            "      the WAV files below here, into the same folders below out, and a line\n"
            "      per file in r.jsonl\n";
    return text;
}

namespace {

// What a format's own settings ask for: "MP3 128 kbit/s", "FLAC 16-bit level 5" ...
std::string FormatText(const ConversionSettings& s)
{
    // Describes only the effective format, with the values that format's own settings ask for.
    switch (OutputFormatOf(s)) {
    // Sub-format 0 is 8-bit; every other value reads as 16-bit.
    case Wav: return std::string("WAV ") + (s.WavSubFormat == 0 ? "8-bit" : "16-bit");
    case Flac: return "FLAC " + std::to_string(FlacBitsOf(s)) + "-bit level " + std::to_string(FlacLevelOf(s));
    case Opus: return "Opus " + std::to_string(OpusKbps(s)) + " kbit/s";
    case Vorbis: return "Ogg Vorbis " + std::to_string(VorbisKbps(s)) + " kbit/s nominal";
    default:
        // A VBR quality, when one is set, takes the place of the table bit rate.
        return VbrQuality(s) != NoVbr ? "MP3 VBR quality " + std::to_string(VbrQuality(s))
                                      : "MP3 " + std::to_string(TableBitrate(s.LameBits)) + " kbit/s";
    }
}

std::string ChannelsOf(const ConversionSettings& s, std::int16_t format)
{
    // Reads the format's own channel setting. For WAV the flag makes ChannelText map the stored
    // value to a count first.
    return ChannelText(ChannelSetting(s, format), format == Wav);
}

// "-16 LUFS, true peak at most -1 dBTP"
std::string LoudnessText(const ConversionSettings& s)
{
    // QString::arg prints the doubles without trailing zeros: -16.0 becomes "-16" and -1.5 stays
    // "-1.5".
    return QString("%1 LUFS, true peak at most %2 dBTP").arg(s.Loudness).arg(s.TruePeak).toStdString();
}

} // namespace

// Lists the settings of every format, not only the effective one, so --show-settings also shows
// what the other formats would use. Paths and the name pattern go through Printable.
std::string DescribeSettings(const ConversionSettings& s, const std::string& settingsFile)
{
    // An empty format name, printed as "unknown", covers a stored format that FormatName gives no
    // name for.
    const std::string format = FormatName(OutputFormatOf(s));
    std::ostringstream text;
    text << "Settings file:     " << Printable(settingsFile) << "\n"
         << "Output folder:     " << Printable(s.DesDir) << "\n"
         << "Output format:     " << (format.empty() ? "unknown" : format) << "\n"
         << "MP3 bit rate:      "
         << (VbrQuality(s) != NoVbr ? "variable, quality " + std::to_string(VbrQuality(s))
                                    : std::to_string(TableBitrate(s.LameBits)) + " kbit/s")
         << "\n"
         << "MP3 rate:          " << RateText(FixedRate(s, Mp3)) << "\n"
         << "MP3 channels:      " << ChannelsOf(s, Mp3) << "\n"
         << "WAV sample format: " << (s.WavSubFormat == 0 ? "8-bit unsigned" : "16-bit signed") << "\n"
         << "WAV rate:          " << RateText(FixedRate(s, Wav)) << "\n"
         << "WAV channels:      " << ChannelsOf(s, Wav) << "\n"
         << "FLAC sample size:  " << FlacBitsOf(s) << "-bit\n"
         << "FLAC level:        " << FlacLevelOf(s) << "\n"
         << "FLAC rate:         " << RateText(FixedRate(s, Flac)) << "\n"
         << "FLAC channels:     " << ChannelsOf(s, Flac) << "\n"
         << "Opus bit rate:     " << OpusKbps(s) << " kbit/s\n"
         << "Opus rate:         " << RateText(FixedRate(s, Opus)) << "\n"
         << "Opus channels:     " << ChannelsOf(s, Opus) << "\n"
         << "Vorbis bit rate:   " << VorbisKbps(s) << " kbit/s nominal\n"
         << "Vorbis rate:       " << RateText(FixedRate(s, Vorbis)) << "\n"
         << "Vorbis channels:   " << ChannelsOf(s, Vorbis) << "\n"
         << "Full band:         " << (s.FullBand ? "yes" : "no (100 Hz high-pass, 7 kHz low-pass)") << "\n"
         << "Full precision:    " << (s.FullPrecision ? "yes" : "no (10 bits for MP3 work)") << "\n"
         << "Keep going:        " << (s.KeepGoing ? "yes (past a failed file)" : "no (the first failed file stops)")
         << "\n"
         << "Tags:              "
         << (!s.Tags    ? "left out"
             : s.Id3v24 ? "carried over (ID3v2.4 in MP3 and WAV)"
                        : "carried over (ID3v2.3 in MP3 and WAV)")
         << "\n"
         << "Encoder threads:   "
         << (s.EncoderThreads == 0 ? "automatic (" + std::to_string(EncoderThreads(0)) + ")"
                                   : std::to_string(EncoderThreads(s.EncoderThreads)))
         << "\n"
         << "Loudness:          " << (s.Loudness != 0 ? LoudnessText(s) : std::string("not normalised")) << "\n"
         << "ReplayGain:        " << (s.ReplayGain ? "written into the tags" : "not written") << "\n"
         << "Outputs go:        "
         << (s.Placement == PlaceNextToSource ? "next to their sources"
             : s.Placement == PlaceKeepingTree ? "into the output folder, keeping the added folders' tree"
                                               : "into the output folder")
         << "\n"
         << "Output names:      " << Printable(s.NamePattern.empty() ? std::string(DefaultNamePattern) : s.NamePattern)
         << (s.SafeNames ? " (safe for FAT, exFAT and NTFS)" : "") << "\n"
         << "Existing outputs:  "
         << (s.Existing == SkipWhenExists    ? "the file is left out"
             : s.Existing == UpdateWhenOlder ? "replaced when older than the source"
                                             : "kept; the output is named \"name (2)\"")
         << "\n"
         << "Output times:      " << (s.KeepTime ? "the source's" : "when written") << "\n";
    // Each line is the label, padded to a common column, followed by its value.
    return text.str();
}

std::string DescribeRun(const ConversionSettings& s)
{
    // A single line for the effective format only. For MP3 at a fixed bit rate with automatic rate
    // and channels and only full band on, it reads "Output: MP3 N kbit/s, rate automatic, channels
    // automatic, full band, into DIR/".
    std::string text = FormatText(s);
    const std::int16_t format = OutputFormatOf(s);
    text += ", rate " + RateText(FixedRate(s, format)) + ", channels " + ChannelsOf(s, format);
    // Each entry that holds is appended as ", name", in table order. The loudness entry has no
    // fixed name because its text depends on the target and the true peak.
    const std::pair<bool, const char*> extras[] = {{s.FullBand, "full band"},
                                                    {s.FullPrecision, "full precision"},
                                                    {s.KeepGoing, "going on past failed files"},
                                                    {!s.Tags, "no tags"},
                                                    {s.Tags && s.Id3v24, "ID3v2.4 tags"},
                                                    {s.Loudness != 0, nullptr},
                                                    {s.ReplayGain, "ReplayGain tags"},
                                                    {s.Placement == PlaceKeepingTree, "folders kept"},
                                                    {s.Placement == PlaceNextToSource, "next to the sources"},
                                                    {s.SafeNames, "safe names"},
                                                    {s.Existing == SkipWhenExists, "existing outputs left out"},
                                                    {s.Existing == UpdateWhenOlder, "only older outputs updated"},
                                                    {s.KeepTime, "sources' times kept"}};
    for (const auto& [on, name] : extras)
        if (on)
            text += ", " + (name ? std::string(name) : "normalised to " + LoudnessText(s));
    // The pattern is shown only when it differs from the default; an empty pattern counts as the
    // default.
    if (s.NamePattern != DefaultNamePattern && !s.NamePattern.empty())
        text += ", named " + Printable(s.NamePattern);
    // The output folder is left out when outputs go next to their sources, since it is then not
    // used.
    return "Output: " + text + (s.Placement == PlaceNextToSource ? std::string() : ", into " + Printable(s.DesDir));
}
