#include "StatusTexts.h"

#include "AudioFormat.h"
#include "MediaProbe.h"

namespace {

QString RateText(std::int32_t index)
{
    const std::uint32_t rate = TableRate(index);
    return rate ? QString::asprintf(" %5u Hz;", rate) : QStringLiteral(" Automatic Frequency;");
}

} // namespace

QString ClockText(double seconds)
{
    const std::string text = DurationText(seconds);
    return text.empty() ? QStringLiteral("00:00:00") : QString::fromStdString(text);
}

QString TotalsText(int fileCount, double megabytes, double seconds)
{
    if (fileCount == 0)
        return QStringLiteral("No file");
    return QString::asprintf("%d file(s)   %.2f MB   ", fileCount, megabytes) + ClockText(seconds);
}

QString SelectionText(int selected, double megabytes, double seconds)
{
    if (selected == 0)
        return QStringLiteral("No file selected");
    return QString::asprintf("%d file(s) selected, %.2f MB   ", selected, megabytes) + ClockText(seconds);
}

QString FormatSummary(const ConversionSettings& s)
{
    if (s.OutputFormat == Wav) {
        QString text = s.WavSubFormat == 0 ? QStringLiteral("WAV:  Unsigned 8 bit PCM")
                                           : QStringLiteral("WAV:  Signed 16 bit PCM");
        text += RateText(s.WavFreq);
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
    if (s.OutputFormat == Mp3) {
        QString text = QString::asprintf("MP3:  CBR %3u kbps;", TableBitrate(s.LameBits));
        text += RateText(s.Mp3Freq);
        text += s.LameChannel == 0   ? QStringLiteral(" Automatic Channel;")
              : s.LameChannel == 1 ? QStringLiteral(" Mono;")
                                   : QStringLiteral(" Stereo;");
        return text;
    }
    return QString::asprintf("Unknown output format %d: nothing can be converted;", s.OutputFormat);
}
