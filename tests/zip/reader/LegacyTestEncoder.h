// LegacyTestEncoder.h -- small test-only Shrink, Reduce and Implode encoders, for streams the fixtures lack.
// Their format knowledge comes from PKWARE's APPNOTE 6.3.4, section 5 (5.1 Shrink, 5.2 Reduce, 5.3 Implode):
// the 256,1 code-size step and the 256,2 partial clear; the follower sets and the DLE (144) escape with
// L/F/D per factor; the tree descriptions, the Shannon-Fano code construction and the token stream.
// They aim at reaching particular cases, not at good compression.
#pragma once

#include <cstdint>
#include <string>

namespace legacy_test {

struct TShrinkOptions
{
    // Emit a partial clear after this many new codes (0: only when the table is full).
    unsigned ClearEvery = 0;
};
std::string Shrink(const std::string& input, const TShrinkOptions& options = {});

struct TMatchOptions
{
    // Positions before the first byte count as zeros, so the stream may start with a match that reaches
    // before the start of the data.
    bool MatchBeforeStart = false;
};

// factor 1 to 4 (methods 2 to 5). Follower sets come from the input's byte pairs.
std::string Reduce(const std::string& input, unsigned factor, const TMatchOptions& options = {});

// flags: bit 1 the 8K dictionary, bit 2 the literal tree. Trees of equal code lengths.
std::string Implode(const std::string& input, uint16_t flags, const TMatchOptions& options = {});

} // namespace legacy_test
