// DesktopQuoting.h -- quoting of program paths and texts for desktop entries, sh and XML.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// True when a path cannot stand bare as the program of a desktop entry's Exec line: it holds a
// character that Exec reserves, a '%' (GLib cannot launch such a program), an '=' (not allowed in
// the program) or a control character. xdg-open's generic fallback runs only bare programs.
bool NeedsPlainProgramPath(std::string_view path);
// True when a path cannot be the program of an Exec line even in quotes: it holds a '%', an '='
// or a control character. A link to the program must then live on a path without them.
bool RefusedInProgramPath(std::string_view path);

// A key-file string value: backslashes doubled, newline, tab and carriage return escaped.
std::string EscapeKeyFileValue(std::string_view value);

// The program of an Exec line, ready to be written after "Exec=": quoted by the Exec rules
// when it holds a reserved character, then key-file escaped, then every '%' doubled.
std::string ExecProgram(std::string_view path);

// One word for /bin/sh: in single quotes, each ' written as '\''.
std::string ShellQuote(std::string_view text);

// Text for an XML element or attribute.
std::string XmlEscape(std::string_view text);

} // namespace shell
