/*
 * Makes text safe to print on a terminal. Printable steps through the string one UTF-8 character
 * at a time, using Utf8CharacterLength to find each. Characters that are not controls pass
 * unchanged, while controls and bytes that begin no valid character are escaped byte by byte.
 * Complain prints the result on stderr after the program's name.
 */
#include "TerminalText.h"

#include <cstdio>

namespace {

bool IsContinuation(std::string_view text, std::size_t at)
{
    // Continuation bytes have 10 as their top bits. The bounds check makes a sequence cut short by
    // the string's end count as invalid.
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// C0 controls, DEL, and the C1 controls U+0080 to U+009F (which some terminals obey).
bool IsControl(std::string_view character)
{
    const auto first = static_cast<unsigned char>(character[0]);
    // C1 controls are encoded as 0xC2 followed by 0x80 to 0x9F, so only two-byte characters need
    // the second test.
    return first < 0x20 || first == 0x7F
        || (character.size() == 2 && first == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0);
}

void Escape(std::string_view bytes, std::string& out)
{
    for (const char c : bytes) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        // Any other byte is shown in hex, so ESC becomes \x1B.
        default:
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned char>(c));
            out += text;
        }
    }
}

} // namespace

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8CharacterLength(text, at);
        // An invalid lead byte is taken alone, so the loop still advances and resumes at the next
        // byte.
        const std::string_view character = text.substr(at, length == 0 ? 1 : length);
        if (length == 0 || IsControl(character))
            Escape(character, out);
        else
            out += character;
        at += character.size();
    }
    return out;
}

std::size_t Utf8CharacterLength(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    // Lone continuation bytes, 0xC0, 0xC1 and leads above 0xF4 give 0, since none of them can
    // begin a valid character.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF                    ? 3
                             : lead >= 0xF0 && lead <= 0xF4                    ? 4
                                                                               : 0;
    for (std::size_t k = 1; k < length; ++k)
        if (!IsContinuation(text, at + k))
            return 0;
    return length;
}

void Complain(std::string_view text)
{
    std::fprintf(stderr, "orlenza-convert: %s\n", Printable(text).c_str());
}
