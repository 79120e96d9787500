// ShownText.h -- how a text that comes from a package or the file system is shown to the user.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A name or path on one line, as larkot-cli prints it and the window shows it: every control
// character (C0 with line feed and carriage return, DEL: \x0a, \x1b; C1: \u009b), every byte that
// is no UTF-8 (\xff), the bidi controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069),
// the line and paragraph separators U+2028 and U+2029 and the zero-width characters U+200B-U+200D
// and U+FEFF become visible escapes (\u202e). Every other character is kept, so that a name can
// neither drive a terminal, nor forge a line, nor reorder or hide the text around it.
std::string ShownName(std::string_view text);

// A message of the program, with names put into it through ShownName: its own line breaks
// ("\n\r", "\r\n", a lone "\n" or "\r") become one "\n"; everything else as ShownName shows it.
std::string ShownMessage(std::string_view text);

} // namespace platform
