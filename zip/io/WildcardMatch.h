// WildcardMatch.h -- the engine's pattern matcher: "*", "?" and character sets in angle brackets.
#pragma once

#include <string_view>

// Both sides are lowered with the locale first; "?" and set members stand for one code point.
// A set is <members>, optionally negated by a first "!" or "^", with ranges written first-last;
// a set right after "*" restricts the characters that the star may cover.
bool WildcardMatch(std::string_view pattern, std::string_view text);
