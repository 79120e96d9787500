// WorkerThreads.cpp -- the cores the process may run on, and the limit the environment sets on them.
#include "platform/WorkerThreads.h"

#include "platform/FileStatus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace platform {

unsigned UsableCores()
{
    // The process's CPU set (taskset, a container's cpuset), in a set large enough for the machine.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) {
            break;
        }
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        const bool tooSmall = !read && errno == EINVAL;
        CPU_FREE(set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
        if (!tooSmall) {
            break;
        }
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned WorkerThreads(unsigned most)
{
    unsigned threads = std::clamp(UsableCores(), 1u, std::max(most, 1u));
    if (const std::optional<std::string> limit = EnvironmentValue("LARKOT_THREADS")) {
        const char* text = limit->c_str();
        char* end = nullptr;
        const unsigned long wanted = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && wanted >= 1) {
            threads = static_cast<unsigned>(std::min<unsigned long>(threads, wanted));
        }
    }
    return threads;
}

} // namespace platform
