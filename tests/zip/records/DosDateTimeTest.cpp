// DosDateTimeTest.cpp -- clamping DOS date-times and converting them to and from local time.
#include "zip/records/DosDateTime.h"

#include <ostream>

#include <gtest/gtest.h>

namespace {

// fields of a DOS date-time, for readable rows
constexpr uint32_t Dos(int year, int month, int day, int hour, int minute, int second)
{
    // No field is masked, so a value that its bits can hold but a clock cannot goes in as it is:
    // hour 31 fills five bits, minute 63 six, and second 62 is stored as 31. Years 1980 to 2107
    // fit the seven bits at the top; a larger month than 15 would spill into them.
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
           (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

struct TClampCase
{
    const char* label;
    uint32_t value;
    uint32_t clamped;
};

std::ostream& operator<<(std::ostream& os, const TClampCase& c) { return os << c.label; }

// Each row bends one field and expects the others unchanged. Second 62 is stored as 31 and comes
// down to 29, which reads as 58. A zero month or day is raised to 1.
const TClampCase ClampCases[] = {
    {"zeroIsFirstOfJanuary1980", 0, Dos(1980, 1, 1, 0, 0, 0)},
    {"validUnchanged", Dos(2024, 2, 29, 23, 59, 58), Dos(2024, 2, 29, 23, 59, 58)},
    {"hour31", Dos(2024, 5, 17, 31, 10, 20), Dos(2024, 5, 17, 23, 10, 20)},
    {"minute63", Dos(2024, 5, 17, 1, 63, 20), Dos(2024, 5, 17, 1, 59, 20)},
    {"seconds62", Dos(2024, 5, 17, 1, 2, 62), Dos(2024, 5, 17, 1, 2, 58)},
    {"month13", Dos(2024, 13, 17, 1, 2, 4), Dos(2024, 12, 17, 1, 2, 4)},
    {"year2107", Dos(2107, 6, 1, 0, 0, 0), Dos(2107, 6, 1, 0, 0, 0)},
    {"dayNotLimitedByMonth", Dos(2023, 2, 31, 0, 0, 0), Dos(2023, 2, 31, 0, 0, 0)},
    {"allOnes", 0xFFFFFFFF, Dos(2107, 12, 31, 23, 59, 58)},
};

class Clamp : public testing::TestWithParam<TClampCase>
{
};

TEST_P(Clamp, ForcesFieldsIntoRange) { EXPECT_EQ(ClampDosDateTime(GetParam().value), GetParam().clamped); }

INSTANTIATE_TEST_SUITE_P(Values, Clamp, testing::ValuesIn(ClampCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace

TEST(DosDateTime, LocalTimeRoundTripsInTwoSecondSteps)
{
    // the suite runs with TZ=Europe/Oslo; mktime gives the local reading of the fields
    struct tm local = {};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 6;
    local.tm_mday = 14;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 31;
    // With -1 mktime works out itself whether summer time applies; a 0 would read this July time
    // as winter time, one hour off.
    local.tm_isdst = -1;
    const time_t t = mktime(&local);
    EXPECT_EQ(DateTimeToDosDateTime(t), Dos(2024, 7, 14, 13, 45, 30));
    time_t back = 0;
    ASSERT_TRUE(DosDateTimeToDateTime(Dos(2024, 7, 14, 13, 45, 30), back));
    // Second 31 is stored as 31 / 2 = 15 steps and comes back as 30, one second before t.
    EXPECT_EQ(back, t - 1);
    // The extra 999 milliseconds are cut off, not rounded up: 31.999 seconds still give 30.
    EXPECT_EQ(DateTimeToDosDateTime(platform::TClockTime(std::chrono::seconds(t)) + std::chrono::milliseconds(999)),
              Dos(2024, 7, 14, 13, 45, 30));
}

// As Info-ZIP stores them: the nearest value that DOS dates hold, never the invalid 0 that each
// reader takes for another date.
TEST(DosDateTime, YearsOutsideTheFormatGiveTheNearestDate)
{
    EXPECT_EQ(DateTimeToDosDateTime(time_t(0)), Dos(1980, 1, 1, 0, 0, 0)); // 1970
    struct tm local = {};
    local.tm_year = 1975 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 2;
    local.tm_hour = 14;
    local.tm_isdst = -1;
    EXPECT_EQ(DateTimeToDosDateTime(mktime(&local)), Dos(1980, 1, 1, 0, 0, 0));
    local.tm_year = 2108 - 1900;
    // The mktime call above wrote its own finding into this field, so it goes back to -1 before
    // the year changes.
    local.tm_isdst = -1;
    EXPECT_EQ(DateTimeToDosDateTime(mktime(&local)), Dos(2107, 12, 31, 23, 59, 58));
    local.tm_year = 2105 - 1900;
    local.tm_isdst = -1;
    EXPECT_EQ(DateTimeToDosDateTime(mktime(&local)), Dos(2105, 6, 2, 14, 0, 0));
    time_t back = 0;
    ASSERT_TRUE(DosDateTimeToDateTime(Dos(2105, 6, 2, 14, 0, 0), back));
    local.tm_isdst = -1;
    EXPECT_EQ(back, mktime(&local));
}

TEST(DosDateTime, FieldsThatAreNoDateDoNotConvert)
{
    // A value that no conversion here would give, so the check further down shows that a refused
    // date leaves the output alone.
    time_t t = 12345;
    EXPECT_FALSE(DosDateTimeToDateTime(0, t)); // month 0, day 0
    EXPECT_FALSE(DosDateTimeToDateTime(Dos(2023, 2, 29, 0, 0, 0), t));
    EXPECT_FALSE(DosDateTimeToDateTime(Dos(2023, 1, 1, 24, 0, 0), t));
    // 60 / 2 = 30 fits the five bits but lies beyond 29, the last step of a minute.
    EXPECT_FALSE(DosDateTimeToDateTime(Dos(2023, 1, 1, 0, 0, 60), t));
    EXPECT_EQ(t, 12345);
    EXPECT_TRUE(DosDateTimeToDateTime(Dos(2024, 2, 29, 0, 0, 0), t));
}
