/*
 * Composes the status bar texts: file counts with their totals, and the one-line output format
 * summary. FormatAlone picks a sentence for the stored format, in which every part ends in ";".
 * FormatSummary appends the sound-changing options only when that sentence ends in ";" and is not
 * the unknown-format text.
 */
#include "StatusTexts.h"

#include "AudioFormat.h"
#include "MediaProbe.h"

namespace {

QString RateText(std::uint32_t rate)
{
    // A rate of 0 means the converter chooses the rate. %5u pads to five places, so 44100 gives "
    // 44100 Hz;" and 8000 gives "  8000 Hz;".
    return rate ? QString::asprintf(" %5u Hz;", rate) : QStringLiteral(" Automatic Frequency;");
}

QString ModeText(std::int32_t channel)
{
    // Any value other than 0 and 1, negative ones included, reads as Stereo.
    return channel == 0   ? QStringLiteral(" Automatic Channel;")
         : channel == 1 ? QStringLiteral(" Mono;")
                        : QStringLiteral(" Stereo;");
}

} // namespace

QString ClockText(double seconds)
{
    const std::string text = DurationText(seconds);
    // An empty text from DurationText becomes the zero clock.
    return text.empty() ? QStringLiteral("00:00:00") : QString::fromStdString(text);
}

QString TotalsText(int fileCount, double megabytes, double seconds)
{
    if (fileCount == 0)
        return QStringLiteral("No file");
    // For example, 3 files and 12.5 MB start the text as "3 file(s)   12.50 MB   ".
    return QString::asprintf("%d file(s)   %.2f MB   ", fileCount, megabytes) + ClockText(seconds);
}

QString SelectionText(int selected, double megabytes, double seconds)
{
    if (selected == 0)
        return QStringLiteral("No file selected");
    return QString::asprintf("%d file(s) selected, %.2f MB   ", selected, megabytes) + ClockText(seconds);
}

namespace {

QString FormatAlone(const ConversionSettings& s)
{
    const std::int16_t format = StoredFormatOf(s);
    // The rate is the one fixed for the stored format, which may differ from any rate the settings
    // hold for other formats.
    const QString rate = RateText(FixedRate(s, format));
    switch (format) {
    case Wav: {
        // A WavSubFormat of 0 means unsigned 8 bit; every other value is described as signed 16
        // bit.
        QString text = s.WavSubFormat == 0 ? QStringLiteral("WAV:  Unsigned 8 bit PCM")
                                           : QStringLiteral("WAV:  Signed 16 bit PCM");
        text += rate;
        // The channel count itself; what the converter cannot use counts as automatic.
        if (s.WavChannel == 1)
            text += QStringLiteral(" Mono;");
        else if (s.WavChannel == 2)
            text += QStringLiteral(" Stereo;");
        else if (s.WavChannel > 2 && s.WavChannel <= MaxOutputChannels)
            text += QString::asprintf(" %d Channels;", s.WavChannel);
        else
            text += QStringLiteral(" Automatic Channel;");
        return text;
    }
    case Mp3: {
        // The MP3 text shows VBR quality when one is set; otherwise it shows the constant bit rate
        // looked up from LameBits.
        const QString size = VbrQuality(s) != NoVbr ? QString::asprintf("VBR quality %d;", VbrQuality(s))
                                                    : QString::asprintf("CBR %3u kbps;", TableBitrate(s.LameBits));
        return QStringLiteral("MP3:  ") + size + rate + ModeText(s.LameChannel);
    }
    case Flac:
        return QString::asprintf("FLAC:  Signed %d bit, level %d;", FlacBitsOf(s), FlacLevelOf(s)) + rate
               + ModeText(s.FlacChannel);
    case Opus:
        return QString::asprintf("Opus:  %3u kbps;", OpusKbps(s)) + rate + ModeText(s.OpusChannel);
    case Vorbis:
        return QString::asprintf("Ogg Vorbis:  Nominal %3u kbps;", VorbisKbps(s)) + rate + ModeText(s.VorbisChannel);
    default:
        // This text also ends in ";", which is why FormatSummary checks for the "Unknown" prefix
        // as well.
        return QString::asprintf("Unknown output format %d: nothing can be converted;", format);
    }
}

} // namespace

QString FormatSummary(const ConversionSettings& s)
{
    QString text = FormatAlone(s);
    if (!text.endsWith(';') || text.startsWith(QStringLiteral("Unknown")))
        return text;
    // What changes the sound beyond the format; tags only (ReplayGain) leave it as it is.
    if (s.FullBand)
        text += QStringLiteral(" Full band;");
    if (s.FullPrecision)
        text += QStringLiteral(" Full precision;");
    if (s.Loudness != 0)
        text += QStringLiteral(" Normalised to %1 LUFS;").arg(s.Loudness);
    return text;
}
