// ShownText.cpp -- escapes for control, bidi and invisible characters and for stray bytes.
#include "platform/ShownText.h"

#include <cstdio>

namespace platform {

namespace {

// Characters that change the order, the lines or the visibility of the text around them.
bool IsHiddenFormatting(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The length of the well-formed UTF-8 sequence at text[i] and its code point; 0 when the bytes
// there are no such sequence (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8Sequence(std::string_view text, size_t i, char32_t& c)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xC2 && lead <= 0xDF ? 2
                                                         : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    return overlong || surrogate || c > 0x10FFFF ? 0 : length;
}

void AppendEscape(std::string& out, const char* format, unsigned value)
{
    char escape[16];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

std::string Shown(std::string_view text, bool keepLines)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (keepLines && (byte == '\n' || byte == '\r')) {
            out.push_back('\n');
            const char pair = byte == '\n' ? '\r' : '\n';
            if (i + 1 < text.size() && text[i + 1] == pair) {
                ++i;
            }
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscape(out, "\\x%02x", byte);
            continue;
        }
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            continue;
        }
        char32_t c = 0;
        const size_t length = Utf8Sequence(text, i, c);
        if (length == 0) {
            AppendEscape(out, "\\x%02x", byte);
            continue;
        }
        if (IsHiddenFormatting(c)) {
            AppendEscape(out, "\\u%04x", static_cast<unsigned>(c));
        } else {
            out.append(text.substr(i, length));
        }
        i += length - 1;
    }
    return out;
}

} // namespace

std::string ShownName(std::string_view text) { return Shown(text, false); }

std::string ShownMessage(std::string_view text) { return Shown(text, true); }

} // namespace platform
