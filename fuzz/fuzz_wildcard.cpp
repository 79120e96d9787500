// fuzz_wildcard.cpp -- fuzz target: WildcardMatch over arbitrary patterns and names.
#include "fuzz/FuzzSupport.h"
#include "zip/io/WildcardMatch.h"

#include <cstring>
#include <string_view>

// Input: pattern, a NUL byte, text. Besides not crashing or hanging, "*" takes every text and a
// pattern without special characters takes itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string_view pattern = input.substr(0, cut);
    const std::string_view text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    (void)WildcardMatch(pattern, text);
    if (!WildcardMatch("*", text)) {
        fuzz_support::Violation("\"*\" refused a text");
    }
    if (pattern.find_first_of("*?<") == std::string_view::npos && !WildcardMatch(pattern, pattern)) {
        fuzz_support::Violation("a plain pattern refused itself");
    }
    return 0;
}
