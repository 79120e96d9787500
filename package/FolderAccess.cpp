// FolderAccess.cpp -- the write-access probe.
#include "package/FolderAccess.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view ProbeLine = "Skrivetilgang?\r\n";

// A descriptor of a new file, or -1. O_EXCL also refuses a link standing at the name, so the
// probe never writes through one and never touches a file that was there before.
int CreateProbe(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

bool WriteAccessToFolder(const std::string& folder)
{
    std::string path = folder + "/asdf.asdf";
    int fd = CreateProbe(path);
    if (fd < 0 && errno == EEXIST) {
        // Someone's own asdf.asdf (or anything else by that name) stays as it is.
        static std::mt19937_64 rng{std::random_device{}()};
        for (int attempt = 0; attempt < 100 && fd < 0 && errno == EEXIST; ++attempt) {
            char unique[24];
            std::snprintf(unique, sizeof unique, "%016llX", static_cast<unsigned long long>(rng()));
            path = folder + "/asdf" + unique + ".asdf";
            fd = CreateProbe(path);
        }
    }
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, ProbeLine);
    const bool closed = close(fd) == 0;
    unlink(path.c_str()); // a probe that cannot be deleted still proved the access
    return written && closed;
}
