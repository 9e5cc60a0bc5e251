#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An INI document read and written by the rules of the Windows profile functions:
// - section and key names compare without regard to ASCII case; the first section of a
//   name is the one read and written, and within it the first key of a name;
// - names and values are trimmed of blanks, and a value enclosed in a pair of matching
//   quotes (" or ') loses them; a value ends at a NUL byte;
// - a line is a key when it holds "=", a section header when it starts with "[" and
//   holds "]"; every other line (comments, blank lines) is kept but never matches.
// Writing a key changes that one line (or adds one); every other byte stays as it was,
// so foreign keys, sections and comments survive. Any bytes parse, in linear time.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string_view text);

    // The largest file read: a settings file is a few hundred bytes, and a link to an
    // endless device must not fill the memory.
    static constexpr std::size_t MaxFileSize = 1 << 20;

    // Reads a whole file into a document. A missing file gives an empty document; any
    // other failure to read, and a file Refuses, give false and leave the document
    // unchanged. Nothing is opened that could block (a pipe) or is not a regular file.
    static bool Load(const std::string& path, IniFile& document);

    // True when path names what a settings file must not be, so that it is neither read
    // nor replaced: anything but a regular file (following links: a pipe, a device, a
    // folder, a link to nothing) or a file larger than MaxFileSize. A missing file is fine.
    static bool Refuses(const std::string& path);

    // Replaces the file with the document in one step: a temporary file in the same
    // folder is written, flushed to disk and renamed over the old one, so a failure or a
    // crash leaves either the old or the new file, never a part of one. A symbolic link
    // to the file stays a link; the old file's permissions are kept. Only a regular file
    // is replaced: anything else in its place gives false and is left alone.
    bool Save(const std::string& path) const;

    // The value of a key, trimmed and unquoted; nothing when section or key is missing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // Like GetPrivateProfileString: the value or the fallback, cut to bufferSize - 1
    // characters (UTF-8 sequences are never split).
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback, std::size_t bufferSize) const;

    // Like GetPrivateProfileInt: the leading decimal number of the value (blanks, an
    // optional sign, digits; the rest is ignored), wrapping modulo 2^32 as the Windows
    // conversion does. A value without digits gives 0, a missing or empty value the
    // fallback. Hexadecimal is not recognised: "0x10" is 0.
    std::int32_t ReadInt(std::string_view section, std::string_view key,
                         std::int32_t fallback) const;

    // Whether a value fits on its line: no line break and no NUL.
    static bool CanHold(std::string_view value);

    // Sets a key, creating its section at the end of the document when missing. A value
    // with outer blanks or outer matching quotes is written in double quotes so that it
    // reads back unchanged. False, and nothing changed, for what a line cannot hold: an
    // empty name, a line break or NUL anywhere, "]" in a section or "=" in a key name.
    bool Write(std::string_view section, std::string_view key, std::string_view value);

    // The document's bytes: the parsed text itself when nothing was written.
    std::string Text() const;

private:
    std::vector<std::string> lines_; // each with its own line break, if it had one
    std::string newline_ = "\n";     // the file's own line break, for added lines
};

// Writes data to path through a flushed temporary file renamed over it (see Save); never
// over anything but a regular file.
bool ReplaceFileAtomically(const std::string& path, std::string_view data);
