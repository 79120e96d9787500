// Clock.h -- the program's notion of "now", which tests can set.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace platform {

using TClockTime = std::chrono::system_clock::time_point;

TClockTime Now();
time_t NowUnix();

// Fixes Now() for the life of this object (tests only).
class TScopedClock
{
public:
    explicit TScopedClock(TClockTime fixed);
    ~TScopedClock();
    TScopedClock(const TScopedClock&) = delete;
    TScopedClock& operator=(const TScopedClock&) = delete;
    void Set(TClockTime fixed);
    void Advance(std::chrono::milliseconds by);

private:
    std::optional<TClockTime> FPrevious;
};

// A local date-time as a clock time (mktime; the milliseconds added after).
TClockTime LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);

// The time stamp of package names: "_yyyy.mm.dd_hh.nn.ss", 24-hour clock, local time.
std::string TimeStamp(TClockTime t);

} // namespace platform
