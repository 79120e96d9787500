// Numbers.h -- 64-bit minimum, maximum and the percentage of progress reports and ratios.
#pragma once

#include <cmath>
#include <cstdint>

namespace platform {

constexpr int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

constexpr int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }

// min(100, round(100 * a / b)); 0 when b is 0. Halves round to even, as Windows' Round does.
inline int PercentOf(int64_t a, int64_t b)
{
    if (b == 0) {
        return 0;
    }
    // 100 * a would overflow for sizes beyond 2^56; a long double keeps 64 bits of them.
    const long double rounded = std::nearbyint(100.0L * static_cast<long double>(a) / static_cast<long double>(b));
    return rounded > 100.0L ? 100 : static_cast<int>(rounded);
}

} // namespace platform
