// Text.cpp -- UTF-8 coding, code page tables built once from iconv, and case folding.
#include "platform/Text.h"

#include <array>
#include <clocale>
#include <cwctype>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Converts between UTF-8, code points and two single-byte code pages, and folds or compares text
// by case. The functions that step through UTF-8 share DecodeOne, so counting, cutting, validating
// and converting agree on where a character ends, even in malformed input. Code page conversions
// look up tables that are built on first use and only read afterwards. Case folding handles ASCII
// without a locale; other characters go through towlower once EnsureLocale has run.
constexpr char32_t Replacement = 0xFFFD;

// Decodes one sequence at s[i]; advances i. Answers U+FFFD for an invalid sequence, which
// consumes the longest prefix that could have started a valid one (at least one byte).
char32_t DecodeOne(std::string_view s, size_t& i)
{
    // The caller must pass i < s.size(): only the bytes after this one are checked against the
    // end.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int need;
    char32_t cp;
    // Bounds for the next continuation byte. Some lead bytes narrow them for the first one: E0 and
    // F0 raise lo to refuse overlong forms, ED lowers hi to refuse surrogates, and F4 lowers it to
    // stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        ++i;
        return Replacement;
    }
    ++i;
    for (int k = 0; k < need; ++k) {
        if (i >= s.size()) {
            return Replacement;
        }
        const auto b = static_cast<unsigned char>(s[i]);
        // The offending byte is not consumed, so decoding resumes on it: E2 41 gives U+FFFD and
        // then "A".
        if (b < lo || b > hi) {
            return Replacement;
        }
        lo = 0x80;
        hi = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

// One code page in both directions, each an array lookup. The reverse entries are int16_t because
// they must hold -1 besides 0 to 255.
struct TCodePageTable
{
    std::array<char32_t, 256> toUnicode{};
    // Byte of each code point of the Basic Multilingual Plane, -1 when the page lacks it;
    // both pages hold only such code points.
    std::vector<int16_t> fromUnicode = std::vector<int16_t>(0x10000, -1);
};

// Converts each of the 256 bytes on its own, then inverts the result. When iconv cannot open the
// page, each byte keeps its own number as its code point.
TCodePageTable BuildTable(const char* iconvName)
{
    TCodePageTable table;
    // Naming the byte order keeps iconv from writing a byte order mark, which would upset the
    // length test below.
    iconv_t cd = iconv_open("UTF-32LE", iconvName);
    for (int b = 0; b < 256; ++b) {
        char32_t cp = static_cast<char32_t>(b); // bytes the page leaves undefined map to C1 controls, as on Windows
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            char in = static_cast<char>(b);
            unsigned char outBuf[8] = {};
            char* inPtr = &in;
            size_t inLeft = 1;
            char* outPtr = reinterpret_cast<char*>(outBuf);
            size_t outLeft = sizeof outBuf;
            // Resets the conversion state, so that a byte that failed cannot affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Four of the eight bytes left means that exactly one code point was written.
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && outLeft == 4) {
                cp = outBuf[0] | (outBuf[1] << 8) | (outBuf[2] << 16) | (static_cast<char32_t>(outBuf[3]) << 24);
            }
        }
        table.toUnicode[static_cast<size_t>(b)] = cp;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(cd);
    }
    // Runs downwards so that the lowest byte is written last and wins if two bytes share a code
    // point.
    for (int b = 255; b >= 0; --b) {
        const char32_t cp = table.toUnicode[static_cast<size_t>(b)];
        if (cp < 0x10000) {
            table.fromUnicode[cp] = static_cast<int16_t>(b);
        }
    }
    return table;
}

// The first call builds both tables, whichever page it asks for. Initialization of function
// statics is thread-safe, and the reference stays valid until the program's statics are destroyed.
const TCodePageTable& Table(TCodePage page)
{
    static const TCodePageTable ansi = BuildTable("CP1252");
    static const TCodePageTable oem = BuildTable("IBM850");
    return page == TCodePage::Ansi ? ansi : oem;
}

// setlocale changes the whole process, so this runs once and leaves alone a locale other than C or
// POSIX that the program has already chosen.
void EnsureLocale()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // towlower needs a UTF-8 LC_CTYPE; take the user's when it is one, else C.UTF-8.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        // Copied because a later setlocale call may overwrite the string it returned.
        std::string name = current ? current : "C";
        if (name == "C" || name == "POSIX") {
            if (!std::setlocale(LC_CTYPE, "")) {
                std::setlocale(LC_CTYPE, "C.UTF-8");
            }
            const char* now = std::setlocale(LC_CTYPE, nullptr);
            std::string nowName = now ? now : "C";
            // Taking the environment's locale can succeed and still give C, for instance when no
            // locale variable is set.
            if (nowName == "C" || nowName == "POSIX") {
                std::setlocale(LC_CTYPE, "C.UTF-8");
            }
        }
    });
}

} // namespace

std::u32string DecodeUtf8(std::string_view utf8)
{
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        out.push_back(DecodeOne(utf8, i));
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them keeps the appended
    // bytes valid.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = Replacement;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // For example U+00E6 becomes C3 A6: 0xC0 | 3, then 0x80 | 0x26.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string EncodeUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        AppendUtf8(out, cp);
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        // An invalid sequence can span three bytes too, such as F0 9F 98 cut off before its
        // fourth, so the bytes are compared as well as the length.
        const size_t start = i;
        if (DecodeOne(bytes, i) == Replacement) {
            // U+FFFD itself is valid when it was really encoded as EF BF BD.
            if (!(i - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) {
                return false;
            }
        }
    }
    return true;
}

std::string SanitizeUtf8(std::string_view bytes)
{
    if (IsValidUtf8(bytes)) {
        return std::string(bytes);
    }
    return EncodeUtf8(DecodeUtf8(bytes));
}

// A malformed sequence counts as one, just as DecodeUtf8 would produce one U+FFFD for it.
size_t CodePointCount(std::string_view utf8)
{
    size_t n = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        DecodeOne(utf8, i);
        ++n;
    }
    return n;
}

// Cuts only where DecodeOne stops, so no valid character is split; malformed bytes are copied as
// they are.
std::string FirstChars(std::string_view utf8, size_t n)
{
    size_t i = 0;
    for (size_t k = 0; k < n && i < utf8.size(); ++k) {
        DecodeOne(utf8, i);
    }
    return std::string(utf8.substr(0, i));
}

std::string LastChars(std::string_view utf8, size_t n)
{
    // Sequence boundaries are found from the front, hence one pass to count and a second to skip.
    // The test below also keeps total - n from wrapping around.
    const size_t total = CodePointCount(utf8);
    if (n >= total) {
        return std::string(utf8);
    }
    size_t i = 0;
    for (size_t k = 0; k < total - n; ++k) {
        DecodeOne(utf8, i);
    }
    return std::string(utf8.substr(i));
}

bool IsAscii(std::string_view text)
{
    for (char c : text) {
        // char may be signed, and without the cast bytes from 0x80 up could compare as negative.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string CodePageToUtf8(std::string_view bytes, TCodePage page)
{
    // Both pages agree with ASCII below 0x80, which is what nearly every entry name holds.
    if (IsAscii(bytes)) {
        return std::string(bytes);
    }
    const TCodePageTable& table = Table(page);
    std::string out;
    // Only an estimate: a character such as the euro sign grows from one byte to three, and the
    // string expands if needed.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes) {
        AppendUtf8(out, table.toUnicode[static_cast<unsigned char>(c)]);
    }
    return out;
}

bool Utf8ToCodePage(std::string_view utf8, TCodePage page, std::string& out)
{
    if (IsAscii(utf8)) {
        out.assign(utf8);
        return true;
    }
    const TCodePageTable& table = Table(page);
    out.clear();
    out.reserve(utf8.size());
    bool exact = true;
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t start = i;
        const char32_t cp = DecodeOne(utf8, i);
        // A malformed sequence gives one '?', however many bytes it spans. A genuinely encoded
        // U+FFFD goes on to the table lookup.
        if (cp == Replacement && utf8.substr(start, i - start) != "\xEF\xBF\xBD") {
            exact = false;
            out.push_back('?');
            continue;
        }
        // The table ends at U+FFFF, so the range test must come before the index. For example
        // U+00E6 gives byte E6 in windows-1252 and 91 in CP850.
        const int byte = cp < 0x10000 ? table.fromUnicode[cp] : -1;
        if (byte < 0) {
            exact = false;
            out.push_back('?');
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return exact;
}

std::string CharactersOutsideWindows1252(std::string_view utf8)
{
    std::string list;
    std::string seen;
    std::string ignored;
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t start = i;
        DecodeOne(utf8, i);
        const std::string_view character = utf8.substr(start, i - start);
        // Only the answer matters here; the converted byte is dropped. The NUL after each recorded
        // character keeps a match from running across two neighbours.
        if (!Utf8ToCodePage(character, TCodePage::Ansi, ignored) &&
            seen.find(std::string(character) + '\0') == std::string::npos) {
            seen += std::string(character) + '\0';
            list += (list.empty() ? "" : ", ") + std::string(character);
        }
    }
    return list;
}

std::string ToWindows1252Lossy(std::string_view utf8)
{
    std::string out;
    Utf8ToCodePage(utf8, TCodePage::Ansi, out);
    return out;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = AsciiLower(c);
    }
    return out;
}

int CompareTextAscii(std::string_view a, std::string_view b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Folding to upper case, as Windows' CompareText does, puts "_" after the letters.
        const auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        const auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" before "ABC".
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

char32_t LocaleLowerChar(char32_t c)
{
    // ASCII skips the locale, so "I" becomes "i" even under Turkish rules.
    if (c < 0x80) {
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    }
    EnsureLocale();
    return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
}

std::string LocaleLower(std::string_view utf8)
{
    if (IsAscii(utf8)) {
        return AsciiLowerCase(utf8);
    }
    // Decoding replaces malformed sequences by U+FFFD, so such text does not come back byte for
    // byte.
    std::u32string text = DecodeUtf8(utf8);
    for (char32_t& c : text) {
        c = LocaleLowerChar(c);
    }
    return EncodeUtf8(text);
}

} // namespace platform
