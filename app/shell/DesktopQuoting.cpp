// DesktopQuoting.cpp -- quoting of program paths and texts for desktop entries, sh and XML.
#include "app/shell/DesktopQuoting.h"

namespace shell {

namespace {

// The characters for which the Exec key wants its argument in double quotes.
constexpr std::string_view ExecReserved = " \t\n\"'\\><~|&;$*?#()`";

bool HasExecReserved(std::string_view path) { return path.find_first_of(ExecReserved) != std::string_view::npos; }

} // namespace

bool RefusedInProgramPath(std::string_view path)
{
    for (const char c : path) {
        // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would
        // be negative there and pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '%' || c == '=') {
            return true;
        }
    }
    return false;
}

bool NeedsPlainProgramPath(std::string_view path) { return RefusedInProgramPath(path) || HasExecReserved(path); }

// Works in one pass over the input, so a backslash added for one character is never escaped again.
std::string EscapeKeyFileValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string ExecProgram(std::string_view path)
{
    std::string quoted;
    // Two layers build up here. The path /opt/a $b first becomes "/opt/a \$b" with its quotes, and
    // the key-file step then doubles the backslash, giving "/opt/a \\$b".
    if (HasExecReserved(path)) {
        quoted += '"';
        for (const char c : path) {
            // Inside double quotes only these four keep a special meaning; the other reserved
            // characters are covered by the quotes alone.
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                quoted += '\\';
            }
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = path;
    }
    // The key file unescapes before the Exec rules are applied, and field codes come last.
    std::string out;
    for (const char c : EscapeKeyFileValue(quoted)) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

std::string ShellQuote(std::string_view text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quoted part, adds an escaped quote and opens a new part: it's becomes
            // 'it'\''s'. Empty text still yields '', which sh reads as one empty word.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Each input character is looked at once, so the & of an entity just written is not escaped a
    // second time.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace shell
