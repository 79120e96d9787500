// ShownTextTest.cpp -- the one rule for showing names and messages: what is escaped, what is kept.
#include "platform/ShownText.h"

#include <gtest/gtest.h>

namespace {

// Runs each row's raw bytes through ShownName and ShownMessage and compares both results with the
// expected text. Control characters, bidirectional controls, zero-width characters and malformed
// UTF-8 become visible escapes, while the other characters in the table pass unchanged. In these
// rows the two functions differ only over line breaks.
struct TShownCase
{
    const char* Label;
    std::string Text;
    std::string Name;    // ShownName
    // Line breaks survive here but are normalised: a lone carriage return becomes a line feed, and
    // a pair in either order becomes one, so "a\n\rb\r\nc" gives "a\nb\nc".
    std::string Message; // ShownMessage
};

TEST(ShownText, EscapesWhatCouldDriveTheTerminalForgeALineOrHideText)
{
    const TShownCase cases[] = {
        {"plain and Norwegian", "rapport \xC3\xA6\xC3\xB8\xC3\xA5 \xE2\x82\xAC.txt",
         "rapport \xC3\xA6\xC3\xB8\xC3\xA5 \xE2\x82\xAC.txt", "rapport \xC3\xA6\xC3\xB8\xC3\xA5 \xE2\x82\xAC.txt"},
        {"line feed", "a\nFORGED", "a\\x0aFORGED", "a\nFORGED"},
        {"carriage return", "a\rFORGED", "a\\x0dFORGED", "a\nFORGED"},
        {"the messages' pair", "a\n\rb\r\nc", "a\\x0a\\x0db\\x0d\\x0ac", "a\nb\nc"},
        {"escape sequence and bell", "a\x1b[2J\x07", "a\\x1b[2J\\x07", "a\\x1b[2J\\x07"},
        {"tab and DEL", "a\tb\x7f", "a\\x09b\\x7f", "a\\x09b\\x7f"},
        {"C1 control (CSI)",
         "a\xC2\x9B"
         "2J",
         "a\\u009b2J", "a\\u009b2J"},
        {"no-break space stays",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"right-to-left override",
         "gpj.\xE2\x80\xAE"
         "exe",
         "gpj.\\u202eexe", "gpj.\\u202eexe"},
        {"bidi embeddings", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d",
         "\\u202a\\u202b\\u202c\\u202d"},
        {"bidi isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069",
         "\\u2066\\u2067\\u2068\\u2069"},
        {"bidi marks", "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", "\\u061c\\u200e\\u200f", "\\u061c\\u200e\\u200f"},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a\\u2028b\\u2029c", "a\\u2028b\\u2029c"},
        {"zero-width characters",
         "a\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D"
         "b\xEF\xBB\xBF",
         "a\\u200b\\u200c\\u200db\\ufeff", "a\\u200b\\u200c\\u200db\\ufeff"},
        {"neighbours of the ranges stay", "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        {"stray and overlong bytes",
         "a\xFF\xC0\xAF\xE0\x80\xAF"
         "b",
         "a\\xff\\xc0\\xaf\\xe0\\x80\\xafb", "a\\xff\\xc0\\xaf\\xe0\\x80\\xafb"},
        {"surrogate and past U+10FFFF", "\xED\xA0\x80\xF4\x90\x80\x80", "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80",
         "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
        {"cut sequence at the end", "a\xE2\x80", "a\\xe2\\x80", "a\\xe2\\x80"},
        {"four-byte character stays", "\xF0\x9F\x93\x84.txt", "\xF0\x9F\x93\x84.txt", "\xF0\x9F\x93\x84.txt"},
    };
    for (const TShownCase& c : cases) {
        SCOPED_TRACE(c.Label);
        EXPECT_EQ(platform::ShownName(c.Text), c.Name);
        EXPECT_EQ(platform::ShownMessage(c.Text), c.Message);
        // Shown once more, a shown text stays as it is: a name shown inside a message is not escaped twice.
        EXPECT_EQ(platform::ShownMessage(platform::ShownName(c.Text)), c.Name);
        // Holds because backslashes pass through unescaped and the expected name has no raw
        // control bytes left.
        EXPECT_EQ(platform::ShownName(c.Name), c.Name);
    }
}

} // namespace
