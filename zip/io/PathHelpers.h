// PathHelpers.h -- the engine's own path and file helpers; the rest lives in platform/Files.h and Text.h.
#pragma once

#include <string>
#include <string_view>

#include "platform/Clock.h"

// The characters that make a file item or a folder path a pattern.
constexpr const char* PatternChars = "*?<>|";

bool HasPatternChar(std::string_view text);

// The last-write time of a file (one final '/' dropped), clamped like a date-time read from an
// archive. A missing file reads as the all-ones DOS value: 31 December 2107, 23:59:58.
platform::TClockTime GetFileDateTime(const std::string& path);
