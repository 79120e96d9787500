// IniFile.cpp -- line-preserving INI reader and writer.
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/PathSafety.h"
#include "platform/Text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Turns INI text into lines that remember their own ends, so that joining them again gives back
// the same bytes. Reads load the file, then LookupIn walks the lines, tracking whether the wanted
// section is open; ReadBool builds on ReadInteger, and that on ReadString. WriteString uses the
// same line and key helpers, but changes or inserts one line and hands the joined text to
// TFileReplacement. No content is cached between calls; a write leaves only its outcome in
// FLinkRefused and FWritten.
constexpr std::string_view Bom = "\xEF\xBB\xBF";

std::string Trim(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) {
        ++b;
    }
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

bool ReadWhole(const std::string& fileName, std::string& content)
{
    return ReadFileContent(fileName, content) == TReadResult::Read;
}

struct TLine
{
    std::string text; // without the line end
    std::string end;  // "\n", "\r\n" or empty for the last line
};

// Joining text and end of the lines in order must reproduce the content, as WriteString relies on
// it. "a\r\nb" gives {"a", "\r\n"} and {"b", ""}; content ending in a line end gets no extra empty
// line.
std::vector<TLine> SplitLines(const std::string& content)
{
    std::vector<TLine> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        const size_t nl = content.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back({content.substr(pos), ""});
            break;
        }
        // Without nl > pos, an empty line would look at the character before its own start, and at
        // position 0 the index would wrap round.
        const bool crlf = nl > pos && content[nl - 1] == '\r';
        const size_t textEnd = crlf ? nl - 1 : nl;
        lines.push_back({content.substr(pos, textEnd - pos), crlf ? "\r\n" : "\n"});
        pos = nl + 1;
    }
    return lines;
}

// "[name]" -> name; false for other lines.
bool SectionOf(const std::string& line, std::string& name)
{
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') {
        return false;
    }
    const size_t close = t.find(']');
    if (close == std::string::npos) {
        return false;
    }
    // Text after the bracket is ignored: "[ Main ] ; note" gives "Main".
    name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

// "key=value" -> key, value; false for comments and lines without '='.
bool KeyOf(const std::string& line, std::string& key, std::string& value)
{
    // Trimming serves only the comment test, so an indented ';' or '#' still marks a comment. A
    // remark after a value is not split off: "a=1 ; x" gives "1 ; x".
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') {
        return false;
    }
    // The first '=' divides the line, so "url=a=b" gives key "url" and value "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return false;
    }
    key = Trim(std::string_view(line).substr(0, eq));
    value = Trim(std::string_view(line).substr(eq + 1));
    return !key.empty();
}

bool LookupIn(const std::string& content, const std::string& section, const std::string& key, std::string& value)
{
    std::string body = content;
    // A mark left in front of "[Main]" on the first line would keep SectionOf from seeing the
    // bracket.
    if (body.compare(0, Bom.size(), Bom) == 0) {
        body.erase(0, Bom.size());
    }
    bool inSection = false;
    for (const TLine& line : SplitLines(body)) {
        std::string name;
        if (SectionOf(line.text, name)) {
            // Set anew at each header, so several sections of the same name are searched in turn
            // and the first matching key in file order wins.
            inSection = SameTextAscii(name, section);
            continue;
        }
        std::string k;
        std::string v;
        if (inSection && KeyOf(line.text, k, v) && SameTextAscii(k, key)) {
            value = v;
            return true;
        }
    }
    return false;
}

} // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    std::string content;
    std::string value;
    // A key present with nothing after '=' returns the empty string, not def; def stands for a
    // missing key or a file that could not be read.
    if (ReadWhole(FFileName, content) && LookupIn(content, section, key, value)) {
        return value;
    }
    return def;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    std::string content;
    std::string value;
    return ReadWhole(FFileName, content) && LookupIn(content, section, key, value);
}

bool TIniFile::Lookup(const std::string& content, const std::string& section, const std::string& key,
                      std::string& value)
{
    return LookupIn(content, section, key, value);
}

// Takes an optional sign, an optional hexadecimal prefix, then digits up to the end of the text; a
// blank or other character inside fails. value is assigned only on success.
bool TIniFile::ParseInteger(const std::string& raw, int& value)
{
    std::string text = raw;
    bool negative = false;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '$') {
        base = 16;
        i += 1;
    }
    // Nothing left after the sign or prefix, as in "", "-", "0x" or "$", is no number.
    if (i >= text.size()) {
        return false;
    }
    long long acc = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // The limit is checked after each digit, so acc stays far below the range of long long
        // however long the text is. The decimal limit is one above INT_MAX to let "-2147483648"
        // through; without the sign, that value is turned away after the loop.
        acc = acc * base + digit;
        // Hexadecimal values may use all 32 bits, as $FFFFFFFF reads -1.
        if ((base == 10 && acc > 2147483648LL) || (base == 16 && acc > 0xFFFFFFFFLL)) {
            return false;
        }
    }
    if (base == 16) {
        // Folds the upper half of the 32-bit range onto the negative numbers: $FFFFFFFE is
        // 4294967294 and becomes -2. A minus sign is applied afterwards, so "-$10" gives -16.
        acc = static_cast<long long>(static_cast<int32_t>(static_cast<uint32_t>(acc)));
    } else if (!negative && acc > INT_MAX) {
        return false;
    }
    value = static_cast<int>(negative ? -acc : acc);
    return true;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const
{
    int value;
    // The empty default does not parse, so a missing key, an empty value and a malformed one all
    // end in def. value is read only after a successful parse.
    return ParseInteger(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    // Any non-zero number is true. Words such as "true" do not parse as integers and give def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

namespace {

// All of the file held by `fd`, from its start.
bool ReadAll(int fd, std::string& content)
{
    char buffer[65536];
    content.clear();
    for (off_t at = 0;;) {
        // pread takes its offset from `at`, so the descriptor's own position neither matters nor
        // moves. A short read is normal; only 0 means the end.
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        content.append(buffer, static_cast<size_t>(n));
        at += n;
        if (content.size() > SmallFileLimit) {
            errno = EFBIG; // grown while it was read: refused all the same
            return false;
        }
    }
}

} // namespace

bool TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    // The file is read anew so that lines written meanwhile (by another instance) stay. A file
    // that is there but cannot be read is never replaced: its other lines would be lost.
    // The folder and the old file are found once (TRewriteTarget): the content read, the mode
    // kept and the rename all go through those descriptors, never through the path again.
    const TRewriteTarget where(FFileName);
    // Recorded before the validity test so that LinkRefused() describes this call even when it
    // fails here.
    FLinkRefused = where.LinkRefused();
    if (!where.Valid()) {
        errno = where.Error();
        return false;
    }
    std::string content;
    unsigned mode = FNewFileMode;
    // With no old file, content stays empty and the code below builds a new file from nothing,
    // using FNewFileMode.
    if (where.Old() >= 0) {
        struct stat st;
        if (fstat(where.Old(), &st) != 0) {
            return false;
        }
        // What ReadFileContent takes: a regular file of sane size.
        if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > SmallFileLimit) {
            errno = S_ISREG(st.st_mode) ? EFBIG : ENotRegularFile;
            return false;
        }
        if (!ReadAll(where.Old(), content)) {
            return false;
        }
        // The user's own file keeps its mode; anybody else's gives the new one the usual mode.
        if (st.st_uid == geteuid()) {
            mode = st.st_mode & 0777;
        }
    }
    std::string bom;
    // The mark is taken off for parsing and put back in front of the output.
    if (content.compare(0, Bom.size(), Bom) == 0) {
        bom = std::string(Bom);
        content.erase(0, Bom.size());
    }
    std::vector<TLine> lines = SplitLines(content);
    // Added lines take the first line end found in the file, so a CRLF file stays CRLF; "\n"
    // serves a file without any.
    std::string eol = "\n";
    for (const TLine& line : lines) {
        if (!line.end.empty()) {
            eol = line.end;
            break;
        }
    }
    const std::string newLine = key + "=" + value;
    bool inSection = false;
    // Starts at the header's index, so an empty section still has a place to insert after. For
    // "[A]", "x=1", "", "[B]" it ends as 1, and a new key goes to index 2, ahead of the blank line
    // that separates the sections.
    long sectionLast = -1; // last non-blank line of the wanted section
    bool done = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string name;
        if (SectionOf(lines[i].text, name)) {
            // Only the first section of that name is considered. A key found only in a later one
            // is added to the first, where LookupIn meets it before the old line.
            if (inSection) {
                break;
            }
            inSection = SameTextAscii(name, section);
            if (inSection) {
                sectionLast = static_cast<long>(i);
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        std::string k;
        std::string v;
        if (KeyOf(lines[i].text, k, v) && SameTextAscii(k, key)) {
            // The whole text is replaced, so the key takes the caller's spelling and blanks around
            // '=' go; the line's own end stays.
            lines[i].text = newLine;
            done = true;
        } else if (!Trim(lines[i].text).empty()) {
            sectionLast = static_cast<long>(i);
        }
    }
    if (!done) {
        // Without an end here, a line appended after "x=1" would run into it as "x=1y=2".
        if (!lines.empty() && lines.back().end.empty()) {
            lines.back().end = eol;
        }
        if (sectionLast >= 0) {
            lines.insert(lines.begin() + sectionLast + 1, TLine{newLine, eol});
        } else {
            lines.push_back({"[" + section + "]", eol});
            lines.push_back({newLine, eol});
        }
    }
    std::string out = bom;
    for (const TLine& line : lines) {
        out += line.text;
        out += line.end;
    }
    const std::string target = where.Path();
    TFileReplacement replacement(where.Folder(), target, where.Name(), mode, false);
    // Commit is reached only after Write succeeds. FWritten is set after both, so a failed call
    // leaves the path of the last successful write.
    if (!replacement.Write(out) || !replacement.Commit()) {
        errno = replacement.Error();
        return false;
    }
    FWritten = target;
    return true;
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

} // namespace platform
