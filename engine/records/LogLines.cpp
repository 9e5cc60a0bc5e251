/*
 * Formats log and reason lines into strings, turns errno values and channel counts into words, and
 * recognises the clipping line.
 */
#include "LogLines.h"

#include <cstdio>
#include <system_error>

std::string FormatLineV(const char* format, va_list args)
{
    va_list copy;
    // Measuring the length uses up a va_list, so it works on a copy and leaves args for the real
    // write.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string line(static_cast<std::size_t>(length), '\0');
    // The size plus one lets vsnprintf put its terminating null in the string's own trailing slot.
    std::vsnprintf(line.data(), line.size() + 1, format, args);
    return line;
}

std::string FormatLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string line = FormatLineV(format, args);
    va_end(args);
    return line;
}

std::string SystemErrorText(int error)
{
    return std::generic_category().message(error);
}

std::string ChannelWords(int channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : FormatLine("%d channels", channels);
}

bool IsClippingLine(const std::string& line)
{
    return line.starts_with("Clipping: ");
}
