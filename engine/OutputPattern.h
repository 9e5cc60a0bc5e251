#pragma once

#include "AudioTags.h"

#include <string>

// The path of an output below its folder, without the extension, that a name pattern
// gives for one source: "{artist}/{album}/{track:02} {title}" gives
// "Artist/Album/07 Title". sourceName is the source's file name as listed, with its
// extension; tags may be null (an untagged source).
//
// Fields: {name} (the source's name up to its last "."; the whole name when it has
// none), {artist}, {albumartist} (the artist when the tags have none), {album}, {title},
// {genre}, {year}, {track}, {disc}. A number may carry a width, {track:02}, {disc:2}: it
// is padded with zeros to that many digits. A field the tags lack becomes "Unknown
// Artist", "Unknown Album", "Unknown Title", "Unknown Genre", "Unknown Year"; a missing
// track or disc number is 0. Anything else in braces, an unknown field or a width on a
// text, stays as it is written, so the example name shows the mistake.
//
// A "/" in the pattern starts a folder; one in a value does not: "/" and control
// characters in values (and controls anywhere) become "_". Empty parts (or all spaces) are left out;
// a part that is "." or ".." has its dots made "_". Each part is cut to 255 bytes, never
// inside a UTF-8 character. A pattern that leaves nothing, such as "" or "/", is taken
// as "{name}".
//
// With safeNames every part is also mended to what FAT, exFAT and NTFS take: the
// characters they refuse (<>:"/\|?* and controls) become "_", trailing dots and spaces
// are dropped, and a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or
// without an extension, in any case) gets "_" after its name: "CON.txt" -> "CON_.txt".
std::string ExpandNamePattern(const std::string& pattern, const std::string& sourceName, const AudioTags* tags,
                              bool safeNames);

// What safeNames makes of one file or folder name (see above); never empty.
std::string SafeFileName(std::string name);
