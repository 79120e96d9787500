// Clock.cpp -- settable clock and the package time stamp.
#include "platform/Clock.h"

#include <cstdio>

namespace platform {

namespace {

std::optional<TClockTime>& Fixed()
{
    // One value for the whole process, created on first use: Now() and each TScopedClock read or
    // write this same optional. While it is empty, Now() answers the system clock.
    static std::optional<TClockTime> fixed;
    return fixed;
}

} // namespace

TClockTime Now() { return Fixed() ? *Fixed() : std::chrono::system_clock::now(); }

time_t NowUnix() { return std::chrono::system_clock::to_time_t(Now()); }

// FPrevious copies the old value before the body overwrites it, so scopes nest: with A outside and
// B inside, B's end brings back A's time. Scopes must therefore end in reverse order of creation.
TScopedClock::TScopedClock(TClockTime fixed) : FPrevious(Fixed()) { Fixed() = fixed; }

TScopedClock::~TScopedClock() { Fixed() = FPrevious; }

void TScopedClock::Set(TClockTime fixed) { Fixed() = fixed; }

void TScopedClock::Advance(std::chrono::milliseconds by) { Fixed() = Now() + by; }

TClockTime LocalTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    struct tm tmv = {};
    tmv.tm_year = year - 1900;
    tmv.tm_mon = month - 1;
    tmv.tm_mday = day;
    tmv.tm_hour = hour;
    tmv.tm_min = minute;
    tmv.tm_sec = second;
    // -1 lets mktime work out daylight saving for that date. The 0 from the initialiser would
    // claim standard time and shift a summer time by an hour.
    tmv.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(mktime(&tmv)) + std::chrono::milliseconds(ms);
}

std::string TimeStamp(TClockTime t)
{
    const time_t secs = std::chrono::system_clock::to_time_t(t);
    struct tm tmv;
    localtime_r(&secs, &tmv);
    char buf[40];
    std::snprintf(buf, sizeof buf, "_%04d.%02d.%02d_%02d.%02d.%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
                  tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

} // namespace platform
