// UniqueNames.h -- the random part of fresh file names, and the search for a free one.
#pragma once

#include <cerrno>
#include <string>

namespace platform {

// How the random digits of a name are written.
enum class TUniqueDigits {
    Upper,         // upper-case hexadecimal, zero-padded to the width asked for
    Lower,         // lower-case hexadecimal, zero-padded
    UpperUnpadded, // upper-case hexadecimal without leading zeros ("%X")
};

// `digits` hexadecimal digits (at most 16) of a fresh random number. One generator, seeded once
// from the system's entropy, serves every caller; it may be used from any thread.
std::string UniqueDigits(unsigned digits, TUniqueDigits shape = TUniqueDigits::Upper);

// Makes something under a fresh name: `create(name)` for the names `nameFor(attempt)` gives, one
// attempt after another, until it succeeds (answers a value >= 0) or fails for another reason than
// a taken name (errno EEXIST). Answers create's last answer; -1 with errno EEXIST when all
// `attempts` names were taken.
template <class TNameFor, class TCreate> int CreateUnderFreshName(int attempts, TNameFor nameFor, TCreate create)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int result = create(nameFor(attempt));
        if (result >= 0 || errno != EEXIST) {
            return result;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace platform
