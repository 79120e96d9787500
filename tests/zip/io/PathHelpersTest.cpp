// PathHelpersTest.cpp -- the engine's file date, pattern test, percentages and message pump.
#include "zip/io/PathHelpers.h"

#include <gtest/gtest.h>

#include "platform/FileTimes.h"
#include "platform/Numbers.h"
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "zip/io/PumpMessages.h"

using namespace platform;

TEST(GetFileDateTime, ReadsTheLastWriteTimeAlsoWithAFinalSlash)
{
    testing_support::TTempDir dir;
    const std::string path = dir.Write("f.txt", "x");
    // The packed DOS format counts years from 1980 and seconds in steps of two, so 44 stands for
    // 2024 and 15 for 30 seconds. An even second is needed for the time to come back exactly.
    const uint32_t dos = (44u << 25) | (5u << 21) | (7u << 16) | (13u << 11) | (45u << 5) | 15u; // 07.05.2024 13:45:30
    ASSERT_TRUE(FileSetDosDateTime(path, dos));
    EXPECT_EQ(GetFileDateTime(path), LocalTime(2024, 5, 7, 13, 45, 30));
    EXPECT_EQ(GetFileDateTime(path + "/"), LocalTime(2024, 5, 7, 13, 45, 30));
}

TEST(GetFileDateTime, MissingFileReadsAsTheLastDosDate)
{
    testing_support::TTempDir dir;
    // A missing file gives no error but the highest date the DOS format holds: 1980 + 127 = 2107,
    // and 29 * 2 = 58 seconds.
    EXPECT_EQ(GetFileDateTime(dir / "missing"), LocalTime(2107, 12, 31, 23, 59, 58));
}

TEST(PatternChar, AnyOfTheFive)
{
    for (const char* text : {"a*", "?", "<a>", "x>", "a|b"}) {
        EXPECT_TRUE(HasPatternChar(text)) << text;
    }
    // Square brackets are ordinary characters here; sets are written with angle brackets.
    EXPECT_FALSE(HasPatternChar("/data/report [1].txt"));
}

struct TPercentCase
{
    int64_t a;
    int64_t b;
    int expected;
};

std::ostream& operator<<(std::ostream& os, const TPercentCase& c) { return os << c.a << " of " << c.b; }

class PercentOfTest : public testing::TestWithParam<TPercentCase>
{
};

TEST_P(PercentOfTest, RoundsHalvesToEvenAndCapsAt100)
{
    EXPECT_EQ(PercentOf(GetParam().a, GetParam().b), GetParam().expected);
}

// 1 of 8 is 12.5 and goes down to 12, while 3 of 8 is 37.5 and goes up to 38, the even neighbour
// each time. A total of 0 gives 0 instead of dividing. The last two would overflow 64 bits if a
// were simply multiplied by 100.
INSTANTIATE_TEST_SUITE_P(Cases, PercentOfTest,
                         testing::Values(TPercentCase{5, 0, 0}, TPercentCase{0, 7, 0}, TPercentCase{1, 3, 33},
                                         TPercentCase{2, 3, 67}, TPercentCase{1, 8, 12}, TPercentCase{3, 8, 38},
                                         TPercentCase{300, 100, 100},
                                         TPercentCase{int64_t{1} << 62, int64_t{1} << 62, 100},
                                         TPercentCase{int64_t{1} << 59, int64_t{1} << 62, 12}));

TEST(PumpMessages, GoesThroughTheInstalledInterface)
{
    TRecordingUserInterface ui;
    // Declared after ui, so it is destroyed first and never outlives the interface it refers to.
    TScopedUserInterface use(ui);
    EXPECT_FALSE(PumpMessages());
    ui.QuitOnPump = true;
    EXPECT_TRUE(PumpMessages());
    // Both calls must reach the interface, the one that answers false too.
    EXPECT_EQ(ui.Pumps, 2);
}
