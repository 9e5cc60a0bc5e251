/*
 * Derives the year from the tagged Date and writes track or disc numbers as tags do; an untagged
 * value gives 0 or an empty string.
 */
#include "AudioTags.h"

std::uint32_t AudioTags::Year() const
{
    if (Date.size() < 4)
        return 0;
    std::uint32_t year = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Any non-digit among the first four characters, as in "21-05", gives 0 rather than part
        // of a year.
        if (Date[i] < '0' || Date[i] > '9')
            return 0;
        year = year * 10 + static_cast<std::uint32_t>(Date[i] - '0');
    }
    return year;
}

std::string NumberAndTotal(std::uint32_t number, std::uint32_t total)
{
    if (number == 0)
        return {};
    return total == 0 ? std::to_string(number) : std::to_string(number) + "/" + std::to_string(total);
}
