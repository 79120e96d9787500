// SourceFile.cpp -- existence and age of a source file, links followed.
#include "app/SourceFile.h"

#include "platform/Clock.h"

#include <chrono>
#include <sys/stat.h>

// The empty path is refused before stat is called. Only folders are excluded, so a device or a
// pipe also passes.
bool SourceFileExists(const std::string& path)
{
    struct stat st = {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ModifiedMoreThanAnHourAgo(const std::string& path)
{
    struct stat st = {};
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        return true;
    }
    using namespace std::chrono;
    // Seconds and nanoseconds are added before the cast, so a fraction of a second past the hour
    // can still count.
    const platform::TClockTime modified = platform::TClockTime(
        duration_cast<platform::TClockTime::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
    return platform::Now() - modified > minutes(60);
}
