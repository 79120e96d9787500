// WorkerThreads.cpp -- the cores, and the limit the environment sets on them.
#include "platform/WorkerThreads.h"

#include "platform/FileStatus.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace platform {

// Starts from the core count, capped by the caller, and lets the environment lower it but not
// raise it.
unsigned WorkerThreads(unsigned most)
{
    // hardware_concurrency may answer 0 when unknown. Raising most to 1 keeps the clamp's bounds
    // in order.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, std::max(most, 1u));
    if (const std::optional<std::string> limit = EnvironmentValue("LARKOT_THREADS")) {
        const char* text = limit->c_str();
        char* end = nullptr;
        const unsigned long wanted = std::strtoul(text, &end, 10);
        // The whole text must be a number: "4x" and "" are ignored.
        if (end != text && *end == '\0' && wanted >= 1) {
            threads = static_cast<unsigned>(std::min<unsigned long>(threads, wanted));
        }
    }
    return threads;
}

} // namespace platform
