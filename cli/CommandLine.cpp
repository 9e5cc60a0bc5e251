#include "CommandLine.h"

#include "AudioFormat.h"
#include "IniFile.h"
#include "SegmentEncoder.h"
#include "TerminalText.h"

#include <QCommandLineParser>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <sstream>

namespace {

template <typename Table>
std::optional<std::int16_t> IndexOf(const Table& table, long value, std::size_t first)
{
    for (std::size_t i = first; i < table.size(); ++i)
        if (static_cast<long>(table[i]) == value)
            return static_cast<std::int16_t>(i);
    return std::nullopt;
}

std::optional<long> Number(const QString& text)
{
    bool ok = false;
    const long value = text.toLong(&ok);
    return ok ? std::optional<long>(value) : std::nullopt;
}

QString ListOf(const auto& table, std::size_t first)
{
    QStringList values;
    for (std::size_t i = first; i < table.size(); ++i)
        values << QString::number(table[i]);
    return values.join(", ");
}

std::string RateText(std::int32_t index)
{
    const std::uint32_t rate = TableRate(index);
    return rate == 0 ? "automatic" : std::to_string(rate) + " Hz";
}

// What the conversion makes of a stored channel setting: a WAV count outside the ones
// there are is automatic, an MP3 mode other than 0 and 1 stereo.
std::string ChannelText(std::int32_t mode, bool wav)
{
    if (wav)
        mode = WavChannelsOf(mode);
    if (mode == 0)
        return "automatic";
    if (mode == 1)
        return "mono";
    if (mode == 2 || !wav)
        return "stereo";
    return std::to_string(mode) + " channels";
}

// Arguments are bytes and a file name may hold any but "/" and NUL, while the parser
// works on UTF-16. A byte that is no part of a UTF-8 character travels as a lone
// surrogate (U+DC80 and up) and comes back as itself, so every name survives parsing.
QString FromArgument(const std::string& bytes)
{
    QString text;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8CharacterLength(bytes, at);
        // Qt also refuses what the length alone lets through (overlong forms, surrogates).
        const QString character = length != 0 ? QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(length))
                                              : QString();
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

std::string ToArgument(const QString& text)
{
    std::string bytes;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        const bool pair = QChar::isHighSurrogate(unit) && at + 1 < text.size() && text[at + 1].isLowSurrogate();
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes += static_cast<char>(unit - 0xDC00);
        } else {
            bytes += text.mid(at, pair ? 2 : 1).toUtf8().toStdString();
            at += pair ? 1 : 0;
        }
    }
    return bytes;
}

// One option: its names (a one-letter one first, if any), the name of its value (none
// for a switch), its line of help, and what it does to the command line, giving the
// usage error's text when the value will not do.
struct Option {
    QStringList Names;
    QString Value;
    QString Help;
    std::function<QString(CommandLine&, const QString& value)> Set;
};

QString SetOutputFolder(CommandLine& line, const QString& value)
{
    if (value.isEmpty())
        return "the output folder must not be empty";
    // Made absolute in bytes: through QString the current folder's name would lose
    // whatever bytes of it are no UTF-8.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(ToArgument(value), error);
    if (error)
        return "the output folder cannot be found: " + QString::fromStdString(error.message());
    line.OutputFolder = absolute.lexically_normal().string();
    return {};
}

// A file named on the command line, "-" left as it is.
QString SetFile(std::optional<std::string> CommandLine::*field, CommandLine& line, const QString& value,
                const char* what)
{
    if (value.isEmpty())
        return QString("the file name of ") + what + " must not be empty";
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

QString SetFormat(CommandLine& line, const QString& value)
{
    const QString format = value.toLower();
    if (format != "wav" && format != "mp3")
        return "unknown format '" + value + "' (use mp3 or wav)";
    line.OutputFormat = format == "wav" ? Wav : Mp3;
    return {};
}

QString SetBitrate(CommandLine& line, const QString& value)
{
    const auto kbps = Number(value);
    line.LameBits = kbps ? IndexOf(BitrateTable, *kbps, 0) : std::nullopt;
    return line.LameBits ? QString() : "bit rate must be one of " + ListOf(BitrateTable, 0);
}

QString SetRate(CommandLine& line, const QString& value)
{
    if (value.toLower() == "auto") {
        line.FreqIndex = 0;
        return {};
    }
    const auto hz = Number(value);
    line.FreqIndex = hz ? IndexOf(SampleRateTable, *hz, 1) : std::nullopt;
    return line.FreqIndex ? QString() : "rate must be auto or one of " + ListOf(SampleRateTable, 1);
}

QString SetChannels(CommandLine& line, const QString& value)
{
    const QStringList modes = {"auto", "mono", "stereo"};
    const auto mode = modes.indexOf(value.toLower());
    if (mode < 0)
        return "channels must be auto, mono or stereo";
    line.ChannelMode = static_cast<std::int32_t>(mode);
    return {};
}

QString SetBits(CommandLine& line, const QString& value)
{
    if (value != "8" && value != "16")
        return "bits must be 8 or 16";
    line.WavSubFormat = value == "8" ? 0 : 1;
    return {};
}

QString SetJobs(CommandLine& line, const QString& value)
{
    const auto count = Number(value);
    if (!count || *count < 1 || *count > 64)
        return "jobs must be a number from 1 to 64";
    line.Jobs = static_cast<int>(*count);
    return {};
}

QString SetEncoderThreads(CommandLine& line, const QString& value)
{
    const bool automatic = value.toLower() == "auto";
    const auto count = automatic ? std::optional<long>(0) : Number(value);
    if (!count || (!automatic && *count < 1) || *count > MaxEncoderThreads)
        return "encoder threads must be auto or a number from 1 to " + QString::number(MaxEncoderThreads);
    line.EncoderThreads = static_cast<std::int32_t>(*count);
    return {};
}

// A switch that sets a flag, or a stored setting to a fixed value.
template <typename Field, typename Value>
auto Sets(Field CommandLine::*field, Value value)
{
    return [field, value](CommandLine& line, const QString&) {
        line.*field = value;
        return QString();
    };
}

// Every option, in the order --help lists them. A new option is one more row here.
const std::vector<Option>& Options()
{
    static const std::vector<Option> options = {
        {{"o", "output"}, "dir", "write the converted files into DIR", SetOutputFolder},
        {{"f", "format"}, "format", "output format: mp3 or wav", SetFormat},
        {{"b", "bitrate"}, "kbps", "MP3 bit rate in kbit/s: " + ListOf(BitrateTable, 0), SetBitrate},
        {{"r", "rate"}, "hz", "output rate: auto, or " + ListOf(SampleRateTable, 1), SetRate},
        {{"c", "channels"}, "mode", "output channels: auto, mono or stereo", SetChannels},
        {{"bits"}, "bits", "WAV sample size: 8 or 16", SetBits},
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
        {{"j", "jobs"}, "n", "convert N files at once (default: one per core; 1: one after another)", SetJobs},
        {{"encoder-threads"}, "n",
         "MP3 encoder threads per file: auto, or 1 to " + QString::number(MaxEncoderThreads) + " (1: a single encoder)",
         SetEncoderThreads},
        {{"R", "recursive"}, {}, "search folders and their subfolders", Sets(&CommandLine::Recursive, true)},
        {{"keep-tree"}, {}, "recreate below DIR the subfolders of a FOLDER (with -R) that the files come from, instead of putting every file into DIR itself",
         Sets(&CommandLine::KeepTree, true)},
        {{"skip-existing"}, {}, "leave out a file whose output name exists already, instead of writing \"name (2).mp3\"",
         Sets(&CommandLine::SkipExisting, true)},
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
    constexpr std::size_t HelpColumn = 24;
    constexpr std::size_t Width = 79;
    std::string names = "  ";
    for (const QString& name : option.Names)
        names += (name.size() == 1 ? "-" : (names.size() > 2 ? ", --" : "    --")) + name.toStdString();
    if (!option.Value.isEmpty())
        names += "=" + option.Value.toUpper().toStdString();
    std::string text = names;
    std::size_t column = names.size();
    if (column + 2 > HelpColumn) {
        text += "\n";
        column = 0;
    }
    std::istringstream words(option.Help.toStdString());
    bool first = true;
    for (std::string word; words >> word; first = false) {
        if (!first && column + 1 + word.size() > Width) {
            text += "\n";
            column = 0;
        }
        const std::size_t pad = column < HelpColumn ? HelpColumn - column : 1;
        text.append(pad, ' ');
        text += word;
        column += pad + word.size();
    }
    return text + "\n";
}

const char* const HelpHint = "Try 'orlenza-convert --help' for more information.\n";

} // namespace

void CommandLine::ApplyTo(ConversionSettings& settings) const
{
    if (OutputFolder) {
        settings.DesDir = *OutputFolder;
        if (settings.DesDir.empty() || settings.DesDir.back() != '/')
            settings.DesDir += '/';
    }
    if (OutputFormat)
        settings.OutputFormat = *OutputFormat;
    if (LameBits)
        settings.LameBits = *LameBits;
    if (WavSubFormat)
        settings.WavSubFormat = *WavSubFormat;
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
    const bool wav = settings.OutputFormat == Wav;
    if (FreqIndex)
        (wav ? settings.WavFreq : settings.Mp3Freq) = *FreqIndex;
    if (ChannelMode) {
        if (wav)
            settings.WavChannel = *ChannelMode;
        else
            settings.LameChannel = static_cast<std::int16_t>(*ChannelMode);
    }
}

std::vector<std::string> CommandLine::UnusedOptions(const ConversionSettings& effective) const
{
    std::vector<std::string> unused;
    if (WavSubFormat && effective.OutputFormat != Wav)
        unused.push_back("--bits is for WAV output; it does not change MP3 files");
    if (LameBits && effective.OutputFormat == Wav)
        unused.push_back("--bitrate is for MP3 output; it does not change WAV files");
    return unused;
}

std::string UsageErrorText(const std::string& message)
{
    return "orlenza-convert: " + Printable(message) + "\n" + HelpHint;
}

ParseResult ParseCommandLine(const std::vector<std::string>& arguments)
{
    QCommandLineParser parser;
    std::vector<QCommandLineOption> options;
    for (const Option& option : Options()) {
        options.emplace_back(option.Names, option.Help, option.Value);
        parser.addOption(options.back());
    }

    ParseResult result;
    auto usageError = [&](const QString& message) {
        result.Action = ParseResult::UsageError;
        // The message may quote what was typed.
        result.Text = UsageErrorText(message.toStdString());
        return result;
    };

    QStringList list;
    for (const auto& argument : arguments)
        list << FromArgument(argument);
    if (!parser.parse(list))
        return usageError(parser.errorText());
    if (parser.isSet("help")) {
        result.Action = ParseResult::Help;
        result.Text = HelpText();
        return result;
    }
    if (parser.isSet("version")) {
        result.Action = ParseResult::Version;
        result.Text = "orlenza-convert " ORLENZA_VERSION "\n";
        return result;
    }
    for (const char* name : {"full-band", "full-precision", "keep-going"})
        if (parser.isSet(name) && parser.isSet(QString("no-") + name))
            return usageError(QString("--") + name + " and --no-" + name + " contradict each other");

    CommandLine& line = result.Line;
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
    for (const QString& input : parser.positionalArguments())
        line.Inputs.push_back(ToArgument(input));
    if (line.NullSeparated && !line.FilesFrom)
        return usageError("-0 (--null) is for the list of --files-from, and there is none");
    if (!line.HasInputs() && !line.Save && !line.ShowSettings)
        return usageError("no input files");
    return result;
}

std::string HelpText()
{
    std::string text =
        "Usage: orlenza-convert [OPTION]... FILE|FOLDER...\n"
        "  or:  orlenza-convert [OPTION]... --files-from=LIST [FILE|FOLDER]...\n"
        "Convert WAV and MP3 files into constant-bit-rate MP3 or PCM WAV files, with the\n"
        "settings the Orlenza window keeps in Config.ini; the options change them for\n"
        "this run. A FOLDER stands for the .wav and .mp3 files in it.\n"
        "\n"
        "Options:\n";
    for (const Option& option : Options())
        text += OptionLines(option);
    // The man page is made from this text by help2man: "Files:" and "Examples:" become
    // sections of their own, the other headings subsections of the options.
    text += "\n"
            "Defaults:\n"
            "  Until --save stores others: MP3 at " + std::to_string(TableBitrate(DefaultLameBits)) + " kbit/s; the source's rate, raised\n"
            "  to the next rate of --rate (44100 Hz at most); the source's channels (stereo\n"
            "  at most); 16-bit WAV; into the music folder (~/Music), else the desktop\n"
            "  folder. --show-settings prints what is in force.\n"
            "\n"
            "Processing:\n"
            "  Every file passes a 100 Hz high-pass and a 7 kHz low-pass filter (at output\n"
            "  rates of 12000 Hz and below, where 7 kHz is above half the rate, the low-pass\n"
            "  is left out). The samples of MP3 sources, and of WAV sources converted to MP3,\n"
            "  are cut to their top 10 bits before that. --full-band and --full-precision\n"
            "  leave these out. Rate and channels are converted with SoX.\n"
            "\n"
            "Output files:\n"
            "  Each takes the name of its source with the new extension. An existing file is\n"
            "  never replaced: the new one becomes \"name (2).mp3\", \"name (3).mp3\" and so\n"
            "  on. Several files are converted at once (-j), their log blocks printed whole\n"
            "  and in the order given. The output of a file that fails is removed, and the\n"
            "  first that fails starts no other file (--keep-going: the others are\n"
            "  converted all the same). A closing summary on stderr counts them.\n"
            "\n"
            "Tags:\n"
            "  A source's tags (title, artist, album, track, year, genre and the rest) and\n"
            "  its cover picture are written into its output: an ID3v2.3 tag in MP3 files\n"
            "  (--id3v2.4 for ID3v2.4), a RIFF INFO list and an ID3v2 chunk in WAV files.\n"
            "  A picture over 16 MiB or tags that cannot be read are left out with a\n"
            "  warning; --no-tags leaves all of them out.\n"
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
            "  The FILE of --report gets a JSON object per line for each input, in the order\n"
            "  the inputs were named, written once it and those before it have ended, then a\n"
            "  summary. An input's object holds \"type\": \"input\", \"source\", \"output\"\n"
            "  (null when there is none), \"status\", \"reason\" (the log's text, null when\n"
            "  converted), \"audio_seconds\", \"wall_seconds\" and \"warnings\" (a list of log\n"
            "  lines). The status is converted, partial (converted with a warning), skipped\n"
            "  (nothing usable, or --skip-existing found its output, named in \"output\"),\n"
            "  failed, cancelled (cut short by a stop) or not-started. The summary holds\n"
            "  \"type\": \"summary\", \"inputs\", \"counts\" (one per status), \"audio_seconds\",\n"
            "  \"wall_seconds\" and \"exit_status\". A report without a summary is that of a\n"
            "  run that was killed.\n"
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
            "      folder, format, bit rate, rate, channels, WAV sample size, full band,\n"
            "      full precision, keep going and encoder threads.\n"
            "\n"
            "Examples:\n"
            "  $ orlenza-convert *.wav\n"
            "      MP3 files of the WAV files here, into the output folder of Config.ini\n"
            "  $ orlenza-convert -f wav -r 16000 -c mono -o speech recordings/\n"
            "      16 kHz mono WAV files of the WAV and MP3 files in recordings/\n"
            "  $ orlenza-convert -R --keep-tree -b 320 --full-band -o /media/player ~/Music\n"
            "      320 kbit/s MP3 files of a whole music tree without the band limit, in\n"
            "      the same folders; run again with --skip-existing, it adds what is new\n"
            "  $ find . -name '*.wav' -print0 |\n"
            "        orlenza-convert -0 --files-from - --keep-tree -o out --report r.jsonl\n"
            "      the WAV files below here, into the same folders below out, and a line\n"
            "      per file in r.jsonl\n";
    return text;
}

std::string DescribeSettings(const ConversionSettings& s, const std::string& settingsFile)
{
    std::ostringstream text;
    text << "Settings file:     " << Printable(settingsFile) << "\n"
         << "Output folder:     " << Printable(s.DesDir) << "\n"
         << "Output format:     " << (OutputFormatOf(s.OutputFormat) == Wav ? "WAV" : "MP3")
         << "\n"
         << "MP3 bit rate:      " << TableBitrate(s.LameBits) << " kbit/s\n"
         << "MP3 rate:          " << RateText(s.Mp3Freq) << "\n"
         << "MP3 channels:      " << ChannelText(s.LameChannel, false) << "\n"
         << "WAV sample format: " << (s.WavSubFormat == 0 ? "8-bit unsigned" : "16-bit signed") << "\n"
         << "WAV rate:          " << RateText(s.WavFreq) << "\n"
         << "WAV channels:      " << ChannelText(s.WavChannel, true) << "\n"
         << "Full band:         " << (s.FullBand ? "yes" : "no (100 Hz high-pass, 7 kHz low-pass)") << "\n"
         << "Full precision:    " << (s.FullPrecision ? "yes" : "no (10 bits for MP3 work)") << "\n"
         << "Keep going:        " << (s.KeepGoing ? "yes (past a failed file)" : "no (the first failed file stops)")
         << "\n"
         << "Tags:              " << (s.Tags ? (s.Id3v24 ? "carried over (ID3v2.4)" : "carried over (ID3v2.3)") : "left out")
         << "\n"
         << "Encoder threads:   "
         << (s.EncoderThreads == 0 ? "automatic (" + std::to_string(EncoderThreads(0)) + ")"
                                   : std::to_string(EncoderThreads(s.EncoderThreads)))
         << "\n";
    return text.str();
}

std::string DescribeRun(const ConversionSettings& s, const CommandLine& line)
{
    const bool wav = s.OutputFormat == Wav;
    std::string text = wav ? std::string("WAV ") + (s.WavSubFormat == 0 ? "8-bit" : "16-bit")
                           : "MP3 " + std::to_string(TableBitrate(s.LameBits)) + " kbit/s";
    text += ", rate " + RateText(wav ? s.WavFreq : s.Mp3Freq) + ", channels "
          + ChannelText(wav ? s.WavChannel : s.LameChannel, wav);
    const std::pair<bool, const char*> extras[] = {{s.FullBand, "full band"},
                                                    {s.FullPrecision, "full precision"},
                                                    {s.KeepGoing, "going on past failed files"},
                                                    {!s.Tags, "no tags"},
                                                    {s.Tags && s.Id3v24, "ID3v2.4 tags"},
                                                    {line.KeepTree, "folders kept"},
                                                    {line.SkipExisting, "existing outputs left out"}};
    for (const auto& [on, name] : extras)
        if (on)
            text += std::string(", ") + name;
    return "Output: " + text + ", into " + Printable(s.DesDir);
}
