// Text.h -- UTF-8 text, the windows-1252/CP850 code pages and the case rules of the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class TCodePage {
    Ansi, // windows-1252
    Oem,  // CP850
};

// Decodes UTF-8 into code points; each invalid sequence becomes one U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);
void AppendUtf8(std::string& out, char32_t codePoint);
// Replaces every invalid UTF-8 sequence by U+FFFD; valid text comes back unchanged.
std::string SanitizeUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
size_t CodePointCount(std::string_view utf8);
bool IsAscii(std::string_view text);
// The first or last n code points (all of the text when it is shorter).
std::string FirstChars(std::string_view utf8, size_t n);
std::string LastChars(std::string_view utf8, size_t n);

// Code page bytes to UTF-8. Every byte has a code point.
std::string CodePageToUtf8(std::string_view bytes, TCodePage page);
// UTF-8 to code page bytes; false (and `out` holds '?' for the missing ones) when a code
// point has no byte in the page, so callers can tell that the conversion differs from the text.
bool Utf8ToCodePage(std::string_view utf8, TCodePage page, std::string& out);
// windows-1252 bytes of a text, '?' for every code point outside the page.
std::string ToWindows1252Lossy(std::string_view utf8);
// The characters of a text that windows-1252 lacks, each once, in order, separated by ", ";
// empty when every character is in the page.
std::string CharactersOutsideWindows1252(std::string_view utf8);

// Case rules. "Ignoring ASCII case" folds only A-Z and a-z; every other byte must be equal.
char AsciiLower(char c);
char AsciiUpper(char c);
std::string AsciiLowerCase(std::string_view text);
// <0, 0, >0 by byte order after folding a-z to A-Z (so "ab" sorts before "a_b").
int CompareTextAscii(std::string_view a, std::string_view b);
bool SameTextAscii(std::string_view a, std::string_view b);
// towlower per code point under the user's UTF-8 locale (C.UTF-8 when it has none).
std::string LocaleLower(std::string_view utf8);
char32_t LocaleLowerChar(char32_t c);

} // namespace platform
