#include "SettingsStore.h"

#include "AudioFormat.h"
#include "FolderTree.h"
#include "IniFile.h"
#include "LogLines.h"
#include "MessageHandler.h"
#include "PathChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Config.ini's DesDir was read into a buffer of 1024 characters.
constexpr std::size_t DesDirBufferSize = 1024;

// A name pattern longer than a path is no pattern anyone meant.
constexpr std::size_t NamePatternBufferSize = 4096;

// The section of Orlenza's own keys, which the eight output keys never share.
constexpr const char* OwnSection = "Orlenza";

// Orlenza's own keys, each named after its field: switches (1 for on) and numbers.
template <typename Value>
struct OwnKey {
    const char* Key;
    Value ConversionSettings::*Field;
};
constexpr OwnKey<bool> OwnSwitches[] = {
    {"FullBand", &ConversionSettings::FullBand},
    {"FullPrecision", &ConversionSettings::FullPrecision},
    {"KeepGoing", &ConversionSettings::KeepGoing},
    {"Tags", &ConversionSettings::Tags},
    {"Id3v24", &ConversionSettings::Id3v24},
    {"WavFreq48000", &ConversionSettings::WavFreq48000},
    {"Mp3Freq48000", &ConversionSettings::Mp3Freq48000},
    {"ReplayGain", &ConversionSettings::ReplayGain},
    {"SafeNames", &ConversionSettings::SafeNames},
    {"KeepTime", &ConversionSettings::KeepTime},
};
constexpr OwnKey<std::int16_t> OwnShortNumbers[] = {
    {"Mp3VbrQuality", &ConversionSettings::Mp3VbrQuality},
    {"FlacBits", &ConversionSettings::FlacBits},
    {"FlacLevel", &ConversionSettings::FlacLevel},
    {"FlacChannel", &ConversionSettings::FlacChannel},
    {"OpusBitrate", &ConversionSettings::OpusBitrate},
    {"OpusChannel", &ConversionSettings::OpusChannel},
    {"VorbisBitrate", &ConversionSettings::VorbisBitrate},
    {"VorbisChannel", &ConversionSettings::VorbisChannel},
    {"Placement", &ConversionSettings::Placement},
    {"Existing", &ConversionSettings::Existing},
};
constexpr OwnKey<std::int32_t> OwnNumbers[] = {
    {"EncoderThreads", &ConversionSettings::EncoderThreads},
    {"FilesAtOnce", &ConversionSettings::FilesAtOnce},
    {"FlacRate", &ConversionSettings::FlacRate},
    {"OpusRate", &ConversionSettings::OpusRate},
    {"VorbisRate", &ConversionSettings::VorbisRate},
};

// The output formats by the name the key "OutputFormat" of the own section gives them.
// A format of Orlenza's own counts only while [OUTPUT] OutputFormat still holds its
// stand-in, saved beside it: a file whose [OUTPUT] key was changed since (by a program
// that knows only the eight keys) means what that key says.
struct NamedFormat {
    const char* Name;
    std::int16_t Format;
};
constexpr NamedFormat NamedFormats[] = {
    {"WAV", Wav}, {"MP3", Mp3}, {"FLAC", Flac}, {"Opus", Opus}, {"Vorbis", Vorbis},
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::int16_t FormatNamed(const std::string& name)
{
    for (const NamedFormat& format : NamedFormats)
        if (Lower(format.Name) == Lower(name))
            return format.Format;
    return 0;
}

const char* NameOf(std::int16_t format)
{
    for (const NamedFormat& named : NamedFormats)
        if (named.Format == format)
            return named.Name;
    return "";
}

// Loudness is "off" or a number of LUFS, TruePeak a number of dBTP; a value that is
// neither, or out of range, reads as the default.
double ReadDecimal(const IniFile& ini, const char* key, double fallback, double lowest, double highest)
{
    // Locale-free both ways: the window runs under the user's locale, which may write
    // a decimal comma.
    const std::string text = ini.ReadString(OwnSection, key, "", 64);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= lowest && value <= highest))
        return fallback;
    return value;
}

std::string DecimalText(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string Home() { return QFile::encodeName(QDir::homePath()).toStdString(); }

std::string WithSlash(std::string folder)
{
    if (!folder.ends_with('/'))
        folder += '/';
    return folder;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string GetSettingsFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : Home() + "/.config";
    while (base.ends_with('/'))
        base.pop_back();
    return base + "/Orlenza";
}

std::string DefaultOutputFolder()
{
    for (const auto location : {QStandardPaths::MusicLocation, QStandardPaths::DesktopLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // xdg-user-dirs disables a folder by setting it to the home folder.
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && QDir(folder) != QDir::home())
            return WithSlash(QFile::encodeName(folder).toStdString());
    }
    return WithSlash(Home() + "/Music");
}

SettingsStore::SettingsStore()
{
    settings_.DesDir = DefaultOutputFolder();
    folder_ = GetSettingsFolder();
}

void SettingsStore::Start()
{
    bool shown = false;
    if (!IsFolder(folder_) && !CreateFolderTree(folder_)) {
        ShowMessage(FormatLine(SettingsText::FailCreateFolder, folder_.c_str()), MessageKind::Plain);
        shown = true;
    }
    const std::string file = FilePath();
    if (Exists(file)) {
        LoadSettings();
        return;
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
    else if (!shown)
        ShowMessage(FormatLine(SettingsText::FailCreateFile, file.c_str()), MessageKind::Plain);
}

bool SettingsStore::LoadSettings()
{
    try {
        IniFile ini;
        if (!IniFile::Load(FilePath(), ini)) {
            ShowMessage(SettingsText::LoadError, MessageKind::Error);
            return false;
        }
        // Narrowing to a 16-bit field keeps the low 16 bits.
        const auto read16 = [&ini](const char* section, const char* key, std::int16_t fallback) {
            return static_cast<std::int16_t>(ini.ReadInt(section, key, fallback));
        };
        const ConversionSettings defaults;
        ConversionSettings& s = settings_;
        s.OutputFormat = read16("OUTPUT", "OutputFormat", defaults.OutputFormat);
        s.WavSubFormat = read16("WAV", "SubFormat", defaults.WavSubFormat);
        s.WavFreq = read16("WAV", "Freq", defaults.WavFreq);
        s.WavChannel = ini.ReadInt("WAV", "Channel", defaults.WavChannel);
        s.LameBits = read16("MP3", "LameBits", defaults.LameBits);
        s.LameChannel = read16("MP3", "LameChannel", defaults.LameChannel);
        s.Mp3Freq = read16("MP3", "Freq", defaults.Mp3Freq);
        s.DesDir = ini.ReadString("OUTPUT", "DesDir", DefaultOutputFolder(), DesDirBufferSize);
        for (const auto& own : OwnSwitches)
            s.*own.Field = ini.ReadInt(OwnSection, own.Key, defaults.*own.Field) != 0;
        for (const auto& own : OwnShortNumbers)
            s.*own.Field = read16(OwnSection, own.Key, defaults.*own.Field);
        for (const auto& own : OwnNumbers)
            s.*own.Field = ini.ReadInt(OwnSection, own.Key, defaults.*own.Field);
        // As with the format, 48000 Hz holds while the Freq key still says 44100.
        s.WavFreq48000 = s.WavFreq48000 && s.WavFreq == Freq44100;
        s.Mp3Freq48000 = s.Mp3Freq48000 && s.Mp3Freq == Freq44100;
        const std::int16_t own = FormatNamed(ini.ReadString(OwnSection, "OutputFormat", "", 64));
        s.OwnFormat = IsOwnFormat(own) && StandInFormatOf(own) == s.OutputFormat ? own : 0;
        s.NamePattern = ini.ReadString(OwnSection, "NamePattern", defaults.NamePattern, NamePatternBufferSize);
        s.Loudness = ReadDecimal(ini, "Loudness", defaults.Loudness, MinLoudness, MaxLoudness);
        s.TruePeak = ReadDecimal(ini, "TruePeak", defaults.TruePeak, MinTruePeak, MaxTruePeak);
        return true;
    } catch (const std::exception&) {
        ShowMessage(SettingsText::LoadError, MessageKind::Error);
        return false;
    }
}

bool SettingsStore::SaveSettings()
{
    try {
        // A pipe, a device or a folder in the file's place (or at the end of its link) is
        // left alone, and so is a file too large to be ours.
        if (IniFile::Refuses(FilePath())) {
            ShowMessage(SettingsText::SaveError, MessageKind::Error);
            return false;
        }
        IniFile ini;
        if (!IniFile::Load(FilePath(), ini))
            return false;
        const ConversionSettings& s = settings_;
        // A value a line cannot hold (a line break in DesDir) leaves the stored one.
        const std::int16_t format = OutputFormatOf(s);
        const bool own = format == s.OwnFormat;
        ini.Write("OUTPUT", "OutputFormat", std::to_string(own ? StandInFormatOf(format) : s.OutputFormat));
        ini.Write("OUTPUT", "DesDir", s.DesDir);
        ini.Write("WAV", "SubFormat", std::to_string(s.WavSubFormat));
        ini.Write("WAV", "Freq", std::to_string(s.WavFreq48000 ? Freq44100 : s.WavFreq));
        ini.Write("WAV", "Channel", std::to_string(s.WavChannel));
        ini.Write("MP3", "LameBits", std::to_string(s.LameBits));
        ini.Write("MP3", "LameChannel", std::to_string(s.LameChannel));
        ini.Write("MP3", "Freq", std::to_string(s.Mp3Freq48000 ? Freq44100 : s.Mp3Freq));
        // A key of our own is written once it differs from its default (or is there
        // already), so a file that never used one keeps its familiar eight keys.
        const ConversionSettings defaults;
        const auto writeOwn = [&](const char* key, bool differs, const std::string& value) {
            if (differs || ini.Find(OwnSection, key))
                ini.Write(OwnSection, key, value);
        };
        writeOwn("OutputFormat", own, NameOf(format));
        for (const auto& own : OwnSwitches)
            writeOwn(own.Key, s.*own.Field != defaults.*own.Field, s.*own.Field ? "1" : "0");
        for (const auto& own : OwnShortNumbers)
            writeOwn(own.Key, s.*own.Field != defaults.*own.Field, std::to_string(s.*own.Field));
        for (const auto& own : OwnNumbers)
            writeOwn(own.Key, s.*own.Field != defaults.*own.Field, std::to_string(s.*own.Field));
        writeOwn("NamePattern", s.NamePattern != defaults.NamePattern, s.NamePattern);
        writeOwn("Loudness", s.Loudness != defaults.Loudness, s.Loudness == 0 ? "off" : DecimalText(s.Loudness));
        writeOwn("TruePeak", s.TruePeak != defaults.TruePeak, DecimalText(s.TruePeak));
        return ini.Save(FilePath());
    } catch (const std::exception&) {
        ShowMessage(SettingsText::SaveError, MessageKind::Error);
        return false;
    }
}

void SettingsStore::Reset()
{
    ::unlink(FilePath().c_str());
    LoadSettings();
}
