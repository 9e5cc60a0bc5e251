#pragma once

#include <string>
#include <string_view>

// Text as a terminal can show it safely. Control characters in file names could move the
// cursor, clear the screen or fake a line of the log: they, and bytes that are no UTF-8,
// are shown escaped (\n, \r, \t, \xNN). Everything else, letters of any script
// included, stays as it is.
std::string Printable(std::string_view text);

// One line of orlenza-convert's own on stderr, after "orlenza-convert: ", printable.
void Complain(std::string_view text);

// The length of the UTF-8 character that starts at text[at]: 1 to 4, or 0 when none does.
std::size_t Utf8CharacterLength(std::string_view text, std::size_t at);
