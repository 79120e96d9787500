// UniqueNamesTest.cpp -- the random digits of fresh names, and the search for a free name.
#include "platform/UniqueNames.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::TUniqueDigits;
using platform::UniqueDigits;

TEST(UniqueDigits, KeepTheShapesThatNamesHave)
{
    // Digits counts hex digits, so 8 of them carry 32 bits. The unpadded shape is the one that
    // varies in length: its pattern takes a lone 0 or a first digit other than 0, so the value
    // 0x2A must come out as 2A, not 002A.
    const struct
    {
        unsigned Digits;
        TUniqueDigits Shape;
        const char* Pattern;
    } rows[] = {
        {8, TUniqueDigits::Upper, "[0-9A-F]{8}"},
        {12, TUniqueDigits::Lower, "[0-9a-f]{12}"},
        {16, TUniqueDigits::Upper, "[0-9A-F]{16}"},
        {4, TUniqueDigits::UpperUnpadded, "(0|[1-9A-F][0-9A-F]{0,3})"},
    };
    for (const auto& row : rows) {
        const std::regex shape(row.Pattern);
        // A set keeps one copy of a repeated name, so its size counts distinct draws. Four digits
        // do repeat by chance: 2000 uniform draws from 65536 values leave about 1970, well above
        // the limit of 1500.
        std::set<std::string> seen;
        for (int i = 0; i < 2000; ++i) {
            const std::string digits = UniqueDigits(row.Digits, row.Shape);
            ASSERT_TRUE(std::regex_match(digits, shape)) << digits;
            seen.insert(digits);
        }
        // Random, not a counter or a constant: 2000 draws cover a good part of 65536 values.
        EXPECT_GT(seen.size(), 1500u) << row.Pattern;
    }
}

// Work names are made on several threads at once; every one of them is different.
TEST(UniqueDigits, ThreadsNeverDrawTheSameName)
{
    constexpr int Threads = 8;
    constexpr int Each = 2000;
    std::mutex lock;
    std::set<std::string> all;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            // Names gather in a vector of the thread's own and the lock is taken for the merge
            // alone; a lock around the draws would put the threads in turn and hide a race between
            // them.
            std::vector<std::string> mine;
            for (int i = 0; i < Each; ++i) {
                mine.push_back(UniqueDigits(16));
            }
            const std::lock_guard<std::mutex> held(lock);
            all.insert(mine.begin(), mine.end());
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // All threads are joined, so the set is read without the lock. One repeated name would leave
    // 15999 instead of 8 * 2000 = 16000.
    EXPECT_EQ(all.size(), static_cast<size_t>(Threads * Each));
}

TEST(CreateUnderFreshName, TriesTakenNamesUntilOneIsFreeOrAnotherErrorComes)
{
    std::vector<int> attempts;
    const auto taken = [](const std::string&) {
        errno = EEXIST;
        return -1;
    };
    // The record of attempts is shared by the three parts of the test, so it is cleared between
    // them.
    const auto nameFor = [&](int attempt) {
        attempts.push_back(attempt);
        return std::to_string(attempt);
    };
    EXPECT_EQ(platform::CreateUnderFreshName(5, nameFor, taken), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(attempts, (std::vector<int>{0, 1, 2, 3, 4}));

    attempts.clear();
    EXPECT_EQ(platform::CreateUnderFreshName(5, nameFor,
                                             [](const std::string& name) {
                                                 // errno says EEXIST even on the call that succeeds,
                                                 // so the result 42 alone must end the search.
                                                 errno = EEXIST;
                                                 return name == "2" ? 42 : -1;
                                             }),
              42);
    EXPECT_EQ(attempts, (std::vector<int>{0, 1, 2}));

    attempts.clear();
    EXPECT_EQ(platform::CreateUnderFreshName(5, nameFor,
                                             [](const std::string&) {
                                                 // An error other than EEXIST must end the search
                                                 // after attempt 0 and still be in errno on return.
                                                 errno = EACCES;
                                                 return -1;
                                             }),
              -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(attempts, (std::vector<int>{0}));
}

} // namespace
