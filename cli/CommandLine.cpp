#include "CommandLine.h"

#include "AudioFormat.h"
#include "IniFile.h"
#include "TerminalText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <filesystem>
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

std::string ChannelText(std::int32_t mode, bool wav)
{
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

ParseResult ParseCommandLine(const std::vector<std::string>& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Converts WAV and MP3 files to constant-bit-rate MP3 or PCM WAV files with the\n"
        "settings Orlenza keeps in Config.ini; the options below override them for this run.");
    const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
    const QCommandLineOption version("version", "Show the version and exit.");
    const QCommandLineOption output({"o", "output"}, "Write the converted files into <dir>.", "dir");
    const QCommandLineOption format({"f", "format"}, "Output format: mp3 or wav.", "format");
    const QCommandLineOption bitrate({"b", "bitrate"},
                                     "MP3 bit rate in kbit/s: " + ListOf(BitrateTable, 0) + ".", "kbps");
    const QCommandLineOption rate({"r", "rate"},
                                  "Output rate: auto or " + ListOf(SampleRateTable, 1) + ".", "hz");
    const QCommandLineOption channels({"c", "channels"}, "Output channels: auto, mono or stereo.", "mode");
    const QCommandLineOption bits("bits", "WAV sample size: 8 or 16.", "bits");
    const QCommandLineOption recursive({"R", "recursive"}, "Search folders recursively.");
    const QCommandLineOption save("save", "Store the effective settings in Config.ini.");
    const QCommandLineOption show("show-settings", "Print the effective settings.");
    const QCommandLineOption quiet({"q", "quiet"}, "Print errors only.");
    parser.addOptions({help, version, output, format, bitrate, rate, channels, bits, recursive, save,
                       show, quiet});
    parser.addPositionalArgument("FILE|FOLDER", "WAV or MP3 files, or folders holding them.",
                                 "FILE|FOLDER...");

    ParseResult result;
    const QString usage = parser.helpText();
    auto usageError = [&](const QString& message) {
        result.Action = ParseResult::UsageError;
        // The message may quote what was typed.
        result.Text = "orlenza-convert: " + Printable(message.toStdString()) + "\n\n" + usage.toStdString();
        return result;
    };

    QStringList list;
    for (const auto& argument : arguments)
        list << FromArgument(argument);
    if (!parser.parse(list))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        result.Action = ParseResult::Help;
        result.Text = usage.toStdString();
        return result;
    }
    if (parser.isSet(version)) {
        result.Action = ParseResult::Version;
        result.Text = "orlenza-convert " ORLENZA_VERSION "\n";
        return result;
    }

    CommandLine& line = result.Line;
    if (parser.isSet(output)) {
        const QString dir = parser.value(output);
        if (dir.isEmpty())
            return usageError("the output folder must not be empty");
        // Made absolute in bytes: through QString the current folder's name would lose
        // whatever bytes of it are no UTF-8.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(ToArgument(dir), error);
        if (error)
            return usageError("the output folder cannot be found: " + QString::fromStdString(error.message()));
        line.OutputFolder = absolute.lexically_normal().string();
    }
    if (parser.isSet(format)) {
        const QString value = parser.value(format).toLower();
        if (value == "wav")
            line.OutputFormat = Wav;
        else if (value == "mp3")
            line.OutputFormat = Mp3;
        else
            return usageError("unknown format '" + parser.value(format) + "' (use mp3 or wav)");
    }
    if (parser.isSet(bitrate)) {
        const auto value = Number(parser.value(bitrate));
        line.LameBits = value ? IndexOf(BitrateTable, *value, 0) : std::nullopt;
        if (!line.LameBits)
            return usageError("bit rate must be one of " + ListOf(BitrateTable, 0));
    }
    if (parser.isSet(rate)) {
        const QString value = parser.value(rate).toLower();
        if (value == "auto") {
            line.FreqIndex = 0;
        } else {
            const auto hz = Number(value);
            line.FreqIndex = hz ? IndexOf(SampleRateTable, *hz, 1) : std::nullopt;
            if (!line.FreqIndex)
                return usageError("rate must be auto or one of " + ListOf(SampleRateTable, 1));
        }
    }
    if (parser.isSet(channels)) {
        const QString value = parser.value(channels).toLower();
        if (value == "auto")
            line.ChannelMode = 0;
        else if (value == "mono")
            line.ChannelMode = 1;
        else if (value == "stereo")
            line.ChannelMode = 2;
        else
            return usageError("channels must be auto, mono or stereo");
    }
    if (parser.isSet(bits)) {
        const QString value = parser.value(bits);
        if (value == "8")
            line.WavSubFormat = 0;
        else if (value == "16")
            line.WavSubFormat = 1;
        else
            return usageError("bits must be 8 or 16");
    }
    line.Save = parser.isSet(save);
    // Config.ini keeps a value on one line: a folder name with a line break in it would
    // be dropped from the saved settings without a word.
    if (line.Save && line.OutputFolder && !IniFile::CanHold(*line.OutputFolder))
        return usageError("an output folder with a line break in its name cannot be saved");
    line.ShowSettings = parser.isSet(show);
    line.Quiet = parser.isSet(quiet);
    line.Recursive = parser.isSet(recursive);
    for (const QString& input : parser.positionalArguments())
        line.Inputs.push_back(ToArgument(input));
    if (line.Inputs.empty() && !line.Save && !line.ShowSettings)
        return usageError("no input files");
    return result;
}

std::string DescribeSettings(const ConversionSettings& s, const std::string& settingsFile)
{
    std::ostringstream text;
    text << "Settings file:     " << Printable(settingsFile) << "\n"
         << "Output folder:     " << Printable(s.DesDir) << "\n"
         << "Output format:     " << (s.OutputFormat == Wav ? "WAV" : s.OutputFormat == Mp3 ? "MP3" : "unknown")
         << "\n"
         << "MP3 bit rate:      " << TableBitrate(s.LameBits) << " kbit/s\n"
         << "MP3 rate:          " << RateText(s.Mp3Freq) << "\n"
         << "MP3 channels:      " << ChannelText(s.LameChannel, false) << "\n"
         << "WAV sample format: " << (s.WavSubFormat == 0 ? "8-bit unsigned" : "16-bit signed") << "\n"
         << "WAV rate:          " << RateText(s.WavFreq) << "\n"
         << "WAV channels:      " << ChannelText(s.WavChannel, true) << "\n";
    return text.str();
}
