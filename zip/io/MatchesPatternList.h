// MatchesPatternList.h -- whether a path matches one of a list of wildcard patterns.
#pragma once

#include <string>
#include <vector>

// Both sides are lowered with the locale's rules, so "*.tmp" also catches "X.TMP". A pattern
// that holds a '/' is matched against the whole path, any other against the file-name part.
// An empty list matches nothing.
bool MatchesPatternList(const std::vector<std::string>& patterns, const std::string& path);
