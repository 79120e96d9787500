// WildcardMatchTest.cpp -- the pattern matcher: stars, sets, ranges, negation, restriction, code points.
#include "zip/io/WildcardMatch.h"

#include <gtest/gtest.h>

namespace {

struct TWildcardCase
{
    const char* pattern;
    const char* text;
    bool matches;
};

std::ostream& operator<<(std::ostream& os, const TWildcardCase& c)
{
    return os << '"' << c.pattern << "\" vs \"" << c.text << '"' << (c.matches ? " matches" : " does not match");
}

class WildcardMatchTest : public testing::TestWithParam<TWildcardCase>
{
};

TEST_P(WildcardMatchTest, Matches)
{
    EXPECT_EQ(WildcardMatch(GetParam().pattern, GetParam().text), GetParam().matches);
}

constexpr TWildcardCase EngineCases[] = {
    {"*.txt", "Rapport.TXT", true},
    {"a*", "a", true},
    {"a**", "a", false},
    {"*?", "a", true},
    {"<a-c>x", "bx", true},
    {"<a-c>x", "dx", false},
    {"<!a-c>x", "dx", true},
    {"*<0-9>", "2024", true},
    {"*<0-9>", "20a4", false},
    {"*<0-9>", "", false},
    {"?", "", false},
    {"*", "", true},
    {"", "", true},
    {"", "a", false},
};
INSTANTIATE_TEST_SUITE_P(Basics, WildcardMatchTest, testing::ValuesIn(EngineCases));

constexpr TWildcardCase MoreCases[] = {
    {"a*c", "abbbc", true},
    {"a*c", "abcd", false},
    {"*x*", "abxcd", true},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"*??", "a", false},
    {"*.", "readme.", true},
    {"*.*", "readme", false},
    {"RAPPORT.*", "rapport.doc", true},
    {"<^a>x", "bx", true},
    {"<^a>x", "ax", false},
    {"<ace>", "c", true},
    {"<ace>", "d", false},
    {"<c-a>", "b", false}, // first above last: holds nothing
    {"<->", "-", true},    // a lone dash is a member
    {"<a-c", "a", false},  // no closing bracket
    {"<>x", "x", false},   // empty set
    {"<!>x", "x", false},  // empty negated set
    {"<a->", "a", false},  // range without its last character
    {"*<a-z>.txt", "abc.txt", true},
    {"*<a-z>.txt", "ab1.txt", false},
    {"*<!0-9>", "abc", true},
    {"*<!0-9>", "ab1", false},
    {"f*<0-9>", "f", false}, // text used up with more than a lone "*" left
    {"f*<0-9>", "f12", true},
    {"*<a-z>*", "ab", true},
};
INSTANTIATE_TEST_SUITE_P(Sets, WildcardMatchTest, testing::ValuesIn(MoreCases));

// "?" and set members take one code point, however many bytes it has.
constexpr TWildcardCase CodePointCases[] = {
    {"?", "\xC3\xA6", true}, // æ
    {"??", "\xC3\xA6", false},
    {"r?d.txt",
     "r\xC3\xB8"
     "d.txt",
     true},                                                       // rød
    {"?\xC3\xB8?", "\xE2\x82\xAC\xC3\xB8\xF0\x9F\x98\x80", true}, // € ø 😀
    {"<\xC3\xA5-\xC3\xA6>x", "\xC3\xA6x", true},                  // <å-æ>
    {"<!\xC3\xA5-\xC3\xA6>x", "\xC3\xA6x", false},
    {"\xC3\x86*",
     "\xC3\xA6"
     "ble",
     true},                           // Æ* lowered matches æble
    {"\xC3\x98l", "\xC3\xB8L", true}, // Øl vs øL
};
INSTANTIATE_TEST_SUITE_P(CodePoints, WildcardMatchTest, testing::ValuesIn(CodePointCases));

} // namespace
