// UniqueNames.cpp -- one random generator for every fresh name, behind a lock.
#include "platform/UniqueNames.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

namespace platform {

namespace {

// Draws 64-bit numbers from one shared generator and writes their low bits as hexadecimal text.
// The lock covers each draw because the generator changes its state; the formatting works on local
// data and needs no lock.
uint64_t NextNumber()
{
    static std::mutex lock;
    static std::mt19937_64 generator{std::random_device{}()};
    const std::lock_guard<std::mutex> held(lock);
    return generator();
}

} // namespace

std::string UniqueDigits(unsigned digits, TUniqueDigits shape)
{
    const unsigned width = digits > 16 ? 16 : digits;
    // Four bits per digit: width 8 gives 0xFFFFFFFF. Width 16 is separate because shifting a
    // 64-bit value by 64 is undefined.
    const uint64_t mask = width == 16 ? ~uint64_t{0} : (uint64_t{1} << (4 * width)) - 1;
    const auto number = static_cast<unsigned long long>(NextNumber() & mask);
    char text[20];
    switch (shape) {
    case TUniqueDigits::Lower:
        std::snprintf(text, sizeof text, "%0*llx", static_cast<int>(width), number);
        break;
    case TUniqueDigits::UpperUnpadded:
        std::snprintf(text, sizeof text, "%llX", number);
        break;
    case TUniqueDigits::Upper:
        std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(width), number);
        break;
    }
    return text;
}

} // namespace platform
