#include "IniFile.h"

#include "NewFile.h"
#include "PathChecks.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto npos = std::string_view::npos;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool IsQuoted(std::string_view text)
{
    return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
           text.back() == text.front();
}

struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    std::string_view name;
    std::string_view value; // keys only: trimmed, quotes still on
};

Line Classify(std::string_view text)
{
    const std::string_view line = Trim(text);
    if (!line.empty() && line.front() == '[') {
        const std::size_t close = line.rfind(']');
        if (close != npos)
            return {Line::Section, Trim(line.substr(1, close - 1)), {}};
    }
    const std::size_t equals = line.find('=');
    if (equals == npos)
        return {};
    return {Line::Key, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// What the Windows calls hand back: the text up to a NUL, without a pair of outer quotes.
std::string_view Unquote(std::string_view value)
{
    value = Trim(value.substr(0, value.find('\0')));
    return IsQuoted(value) ? value.substr(1, value.size() - 2) : value;
}

std::string_view LineBreak(std::string_view line)
{
    if (line.ends_with("\r\n"))
        return "\r\n";
    if (line.ends_with('\n'))
        return "\n";
    return {};
}

bool HoldsLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != npos;
}

} // namespace

IniFile::IniFile(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == npos ? text.size() : end + 1;
        lines_.emplace_back(text.substr(start, end - start));
        start = end;
    }
    for (const std::string& line : lines_) {
        const std::string_view lineBreak = LineBreak(line);
        if (!lineBreak.empty()) {
            newline_ = lineBreak;
            break;
        }
    }
}

bool IniFile::Load(const std::string& path, IniFile& document)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        document = IniFile();
        return true;
    }
    // Checked before opening too: opening a device can have effects of its own.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > MaxFileSize)
        return false;
    const UniqueFd fd = OpenRegularFile(path);
    std::string text;
    char buffer[65536];
    bool ok = static_cast<bool>(fd);
    while (ok) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            ok = false;
        ok = ok && text.size() <= MaxFileSize; // it may have grown since it was looked at
    }
    if (!ok)
        return false;
    document = IniFile(text);
    return true;
}

bool IniFile::Refuses(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        struct stat link {};
        return ::lstat(path.c_str(), &link) == 0; // a link to nothing
    }
    return !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > MaxFileSize;
}

bool IniFile::Save(const std::string& path) const { return ReplaceFileAtomically(path, Text()); }

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const
{
    // Keys above the first header belong to the unnamed section.
    bool inside = section.empty();
    for (const std::string& text : lines_) {
        const Line line = Classify(text);
        if (line.kind == Line::Section) {
            if (inside)
                break; // only the first section of a name is ever read
            inside = SameName(line.name, section);
        } else if (inside && line.kind == Line::Key && SameName(line.name, key)) {
            return std::string(Unquote(line.value));
        }
    }
    return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback, std::size_t bufferSize) const
{
    const std::optional<std::string> found = Find(section, key);
    std::string_view text = found ? std::string_view(*found) : fallback;
    text = text.substr(0, text.find('\0'));
    if (bufferSize == 0)
        return {};
    std::size_t characters = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            continue; // a continuation byte stays with its character
        if (characters == bufferSize - 1)
            break;
        ++characters;
    }
    return std::string(text.substr(0, end));
}

std::int32_t IniFile::ReadInt(std::string_view section, std::string_view key,
                              std::int32_t fallback) const
{
    const std::optional<std::string> found = Find(section, key);
    if (!found || found->empty())
        return fallback;
    const std::string_view text = *found;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

bool IniFile::CanHold(std::string_view value)
{
    return !HoldsLineBreakOrNul(value);
}

bool IniFile::Write(std::string_view section, std::string_view key, std::string_view value)
{
    if (section.empty() || key.empty() || Trim(section) != section || Trim(key) != key ||
        HoldsLineBreakOrNul(section) || HoldsLineBreakOrNul(key) || HoldsLineBreakOrNul(value) ||
        section.find(']') != npos || key.find('=') != npos || key.front() == '[')
        return false;

    std::string text(value);
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value)))
        text = '"' + text + '"';

    std::size_t header = npos; // the first section of the name
    std::size_t found = npos;  // the first key of the name in it
    std::size_t last = npos;   // its last line that is not blank
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line line = Classify(lines_[i]);
        if (line.kind == Line::Section) {
            if (header != npos)
                break;
            if (SameName(line.name, section))
                header = last = i;
        } else if (header != npos) {
            if (line.kind == Line::Key && SameName(line.name, key)) {
                found = i;
                break;
            }
            if (!Trim(lines_[i]).empty())
                last = i;
        }
    }

    const auto endLine = [this](std::string& line) {
        if (LineBreak(line).empty())
            line += newline_;
    };
    if (found != npos) {
        // Keep the line's own spelling and spacing up to the value.
        const std::string& old = lines_[found];
        std::size_t start = old.find('=') + 1;
        while (start < old.size() && (old[start] == ' ' || old[start] == '\t'))
            ++start;
        lines_[found] = old.substr(0, start) + text + std::string(LineBreak(old));
    } else if (header != npos) {
        // New keys go after the section's last line, before the blank lines that set it
        // apart from the next one.
        endLine(lines_[last]);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                      std::string(key) + '=' + text + newline_);
    } else {
        if (!lines_.empty())
            endLine(lines_.back());
        lines_.push_back('[' + std::string(section) + ']' + newline_);
        lines_.push_back(std::string(key) + '=' + text + newline_);
    }
    return true;
}

std::string IniFile::Text() const
{
    std::size_t size = 0;
    for (const std::string& line : lines_)
        size += line.size();
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines_)
        text += line;
    return text;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view data)
{
    // Replace the file a link points to, not the link; the temporary file must sit in
    // the same folder as it for the rename to be one step.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    // Whatever is not a regular file (a device or pipe a link leads to, a link to nothing)
    // is not replaced: renamed over, a device node would be gone.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return false;
    const std::size_t slash = target.rfind('/');
    const std::string prefix = slash == npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = target.substr(prefix.size());

    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = prefix + '.' + name + '.' + std::to_string(::getpid()) + '-' +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    struct stat old {};
    if (::stat(target.c_str(), &old) == 0)
        (void)::fchmod(fd, old.st_mode & 07777);

    bool ok = WriteAll(fd, data.data(), data.size());
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk only with the folder.
    const char* folderPath = prefix.empty() ? "." : prefix.c_str();
    const int folder = ::open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}
