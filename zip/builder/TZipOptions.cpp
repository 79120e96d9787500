// TZipOptions.cpp -- the default number of deflate workers.
#include "zip/builder/TZipOptions.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/FileStatus.h"

TParallelDeflate DefaultParallelDeflate()
{
    TParallelDeflate settings;
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, MaxDeflateThreads);
    if (const std::optional<std::string> limit = platform::EnvironmentValue("LARKOT_THREADS")) {
        const char* text = limit->c_str();
        char* end = nullptr;
        const unsigned long wanted = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && wanted >= 1) {
            threads = static_cast<unsigned>(std::min<unsigned long>(threads, wanted));
        }
    }
    settings.Threads = threads;
    return settings;
}
