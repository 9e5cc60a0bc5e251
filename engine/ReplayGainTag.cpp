/*
 * Rewrites the ReplayGain in an MP3 output's leading ID3v2 tag once the finished file has been
 * measured. RetagMp3ReplayGain renders the tags again with the measured gain. FitId3v2 checks that
 * their frames fit into the tagSize bytes the first tag took and stretches the padding to fill
 * them exactly, and the result overwrites the file from offset 0.
 */
#include "ReplayGainTag.h"

#include "LoudnessMeter.h"
#include "NewFile.h"
#include "TagWriter.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace {

// Reads the syncsafe integer at at: four bytes of seven bits each, most significant first.
std::uint32_t Syncsafe(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 7) | (static_cast<unsigned char>(bytes[at + i]) & 0x7F);
    return value;
}

std::uint32_t BigEndian(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

std::optional<std::string> FitId3v2(const std::string& tag, std::size_t size)
{
    constexpr std::size_t Header = 10;
    // The body size must fit the 28 bits a syncsafe size can carry.
    if (tag.size() < Header || !tag.starts_with("ID3") || size < Header || size - Header >= (1u << 28))
        return std::nullopt;
    const int version = tag[3];
    const auto flags = static_cast<unsigned char>(tag[5]);
    if ((version != 3 && version != 4) || (flags & 0x50) != 0)
        return std::nullopt; // an extended header or a footer: not what we render
    // end never passes the rendered string, even when the header claims a larger body.
    const std::size_t end = std::min<std::size_t>(tag.size(), Header + Syncsafe(tag, 6));
    std::size_t at = Header;
    // Walks the frames up to the first zero byte, where padding begins; v2.4 frame sizes are
    // syncsafe, v2.3 sizes plain big-endian.
    while (at + Header <= end && tag[at] != '\0') {
        const std::size_t frame = version == 4 ? Syncsafe(tag, at + 4) : BigEndian(tag, at + 4);
        if (at + Header + frame > end)
            return std::nullopt;
        at += Header + frame;
    }
    // at is now the length of the header and frames; the padding fills the room from there up to
    // size.
    if (at > size)
        return std::nullopt;
    std::string fitted = tag.substr(0, at);
    fitted.resize(size, '\0');
    const auto body = static_cast<std::uint32_t>(size - Header);
    // Example: size 4106 leaves a 4096-byte body, stored as 0, 0, 32, 0.
    for (int i = 0; i < 4; ++i)
        fitted[6 + static_cast<std::size_t>(i)] = static_cast<char>((body >> (7 * (3 - i))) & 0x7F);
    return fitted;
}

bool RetagMp3ReplayGain(FileJob& job, int fd, std::size_t tagSize)
{
    ConversionRun& run = *job.Run;
    const std::optional<LoudnessMeasure> output = MeasureMp3Output(fd);
    // The negated comparison also treats a NaN loudness as too quiet to measure.
    if (!output || !job.Tags || !(output->Integrated >= SilenceLoudness)) {
        // What the encoder took in stands for the file.
        if (job.Tags)
            run.PostLog(LogInfo, ReplayGainLine(*job.Tags));
        return true;
    }
    AudioTags tags = *job.Tags;
    SetReplayGain(tags, ReplayGainOf(*output, LoudnessPlan{}));
    const std::optional<std::string> fitted = FitId3v2(RenderId3v2(tags, run.Settings.Id3v24), tagSize);
    if (!fitted) {
        run.PostLog(LogInfo, ReplayGainLine(*job.Tags));
        return true;
    }
    // The new tag has the old tag's length and sits at offset 0, so the audio frames behind it
    // stay where they are.
    if (!WriteAllAt(fd, fitted->data(), fitted->size(), 0))
        return false;
    // job.Tags takes the measured gain only after the write has succeeded.
    job.Tags = std::make_shared<const AudioTags>(std::move(tags));
    run.PostLog(LogInfo, ReplayGainLine(*job.Tags));
    return true;
}
