// WorkerThreadsTest.cpp -- the worker count follows the cores the process may run on, not the
// machine's, and the limit LARKOT_THREADS sets.
#include "platform/WorkerThreads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>
#include <vector>

namespace {

// The calling thread's CPU set (what sched_getaffinity(0) reads) narrowed for one scope.
class TNarrowedCpus
{
public:
    explicit TNarrowedCpus(const std::vector<int>& cpus)
    {
        FHave = sched_getaffinity(0, sizeof FOld, &FOld) == 0;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : cpus) {
            CPU_SET(cpu, &set);
        }
        // Nothing is narrowed unless the old set was read, since it could not be put back. An
        // empty list of CPUs makes the call fail, and Set() then returns false.
        FSet = FHave && sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~TNarrowedCpus()
    {
        if (FSet) {
            sched_setaffinity(0, sizeof FOld, &FOld);
        }
    }
    TNarrowedCpus(const TNarrowedCpus&) = delete;
    TNarrowedCpus& operator=(const TNarrowedCpus&) = delete;
    bool Set() const { return FSet; }

private:
    // Holds a valid set only when FHave is true; the destructor reads it only under FSet, which
    // implies FHave.
    cpu_set_t FOld;
    bool FHave = false;
    bool FSet = false;
};

std::vector<int> AllowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

TEST(WorkerThreads, FollowTheProcesssCpuSet)
{
    // A limit left in the environment would cap the counts expected below.
    unsetenv("LARKOT_THREADS");
    const std::vector<int> cpus = AllowedCpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(platform::UsableCores(), cpus.size());
    for (const size_t count : {size_t{1}, size_t{2}, size_t{3}}) {
        if (count > cpus.size()) {
            break;
        }
        SCOPED_TRACE(count);
        // Takes the last CPUs: of {0, 1, 2, 3} a count of 2 leaves {2, 3}, so the count can't come
        // from numbering the cores from 0. The full set returns at the end of each turn.
        const TNarrowedCpus narrowed(std::vector<int>(cpus.end() - static_cast<long>(count), cpus.end()));
        ASSERT_TRUE(narrowed.Set());
        EXPECT_EQ(platform::UsableCores(), count);
        EXPECT_EQ(platform::WorkerThreads(32), count);
        EXPECT_EQ(platform::WorkerThreads(1), 1u);
    }
}

TEST(WorkerThreads, TheEnvironmentLimitsButNeverRaises)
{
    const unsigned cores = platform::UsableCores();
    struct TCase
    {
        const char* Value;
        unsigned Expected;
    };
    // 32 is the ceiling the caller passes. With 8 cores, 100000 gives 8, and so do 0 and "2x",
    // which are ignored as a whole; reading just the leading digit of "2x" would give 2.
    const TCase cases[] = {
        {"1", 1},
        {"100000", std::min(cores, 32u)},
        {"0", std::min(cores, 32u)},
        {"2x", std::min(cores, 32u)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        setenv("LARKOT_THREADS", c.Value, 1);
        EXPECT_EQ(platform::WorkerThreads(32), c.Expected);
    }
    // Later tests in the same process would otherwise run with the last row's value.
    unsetenv("LARKOT_THREADS");
}

} // namespace
