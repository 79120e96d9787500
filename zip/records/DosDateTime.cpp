// DosDateTime.cpp -- the DOS date-time of ZIP records: clamping and conversion to and from local time.
#include "zip/records/DosDateTime.h"

#include <chrono>

#include "platform/FileTimes.h"

namespace {

// Fields as they come out of the bits, not yet checked: month can be 0 to 15, day 0 to 31, hour up
// to 31, minute up to 63 and second up to 62.
struct TDosFields
{
    int second;
    int minute;
    int hour;
    int day;
    int month;
    int year;
};

TDosFields Unpack(uint32_t value)
{
    // Seconds are stored in steps of two, and the seven year bits reach from 1980 to 2107.
    return {static_cast<int>(value & 0x1F) * 2,     static_cast<int>((value >> 5) & 0x3F),
            static_cast<int>((value >> 11) & 0x1F), static_cast<int>((value >> 16) & 0x1F),
            static_cast<int>((value >> 21) & 0x0F), 1980 + static_cast<int>(value >> 25)};
}

// Nothing is masked, so a field out of range would spill into its neighbour; an odd second is
// rounded down.
uint32_t Pack(const TDosFields& f)
{
    const uint32_t date = (static_cast<uint32_t>(f.year - 1980) << 9) | (static_cast<uint32_t>(f.month) << 5) |
                          static_cast<uint32_t>(f.day);
    const uint32_t time = (static_cast<uint32_t>(f.hour) << 11) | (static_cast<uint32_t>(f.minute) << 5) |
                          static_cast<uint32_t>(f.second / 2);
    return (date << 16) | time;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

// The day is not held to the month's length, so 31 February passes unchanged. A value of 0 becomes
// 1 January 1980, 0x00210000.
uint32_t ClampDosDateTime(uint32_t dosDateTime)
{
    TDosFields f = Unpack(dosDateTime);
    bool changed = false;
    auto atMost = [&changed](int& field, int bound) {
        if (field > bound) {
            field = bound;
            changed = true;
        }
    };
    auto atLeast = [&changed](int& field, int bound) {
        if (field < bound) {
            field = bound;
            changed = true;
        }
    };
    atMost(f.hour, 23);
    atMost(f.minute, 59);
    // 60 and 62 become 59, which Pack stores as 29, read back as 58.
    atMost(f.second, 59);
    atLeast(f.month, 1);
    atMost(f.month, 12);
    atLeast(f.day, 1);
    return changed ? Pack(f) : dosDateTime;
}

uint32_t DateTimeToDosDateTime(time_t t)
{
    struct tm local;
    // Only success matters here; the 0 answered on failure has month 0, which
    // DosDateTimeToDateTime rejects.
    if (!localtime_r(&t, &local)) {
        return 0;
    }
    // Outside the years DOS dates hold, the nearest date they do, as Info-ZIP stores it.
    return platform::DosDateTimeFromUnix(t);
}

uint32_t DateTimeToDosDateTime(platform::TClockTime t)
{
    // floor, so that a time just before a whole second does not round up into it
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    return DateTimeToDosDateTime(static_cast<time_t>(seconds));
}

// Rejects bad fields instead of clamping them, and leaves t untouched when it answers false.
bool DosDateTimeToDateTime(uint32_t dosDateTime, time_t& t)
{
    const TDosFields f = Unpack(dosDateTime);
    // The month tests must come before DaysInMonth.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > DaysInMonth(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 59) {
        return false;
    }
    const time_t converted = platform::UnixFromDosDateTime(dosDateTime);
    if (converted == static_cast<time_t>(-1)) {
        return false;
    }
    t = converted;
    return true;
}
