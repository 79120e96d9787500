// NewFile.cpp -- open with O_EXCL and O_NOFOLLOW, write and close.
#include "platform/NewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

// Thin wrappers over POSIX calls on a descriptor that the caller owns and must close. Failures
// come back as return values with errno left in place, except in SetBlocking, which reports
// nothing.
int CreateNewFile(const std::string& path, unsigned mode)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool WriteAll(int handle, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = write(handle, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take fewer bytes than asked: after 4096 of 10000 the loop goes on with the
        // remaining 5904.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool CloseFile(int handle) { return close(handle) == 0; }

bool SyncFile(int handle) { return fsync(handle) == 0; }

int DuplicateHandle(int handle) { return fcntl(handle, F_DUPFD_CLOEXEC, 0); }

void SetBlocking(int handle)
{
    // The flags are read first so that the others, such as O_APPEND, stay set.
    const int flags = fcntl(handle, F_GETFL);
    if (flags >= 0) {
        fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
    }
}

long ReadAt(int handle, void* into, size_t count, uint64_t offset)
{
    return static_cast<long>(pread(handle, into, count, static_cast<off_t>(offset)));
}

} // namespace platform
