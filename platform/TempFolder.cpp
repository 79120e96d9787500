// TempFolder.cpp -- private temporary folder with checked ownership.
#include "platform/TempFolder.h"

#include "platform/Files.h"
#include "platform/Stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Whether the path is a real folder (not a link) of this user that nobody else may enter,
// after taking group and other permissions away from one of ours when it has them.
bool IsOwnPrivateFolder(const std::string& folder)
{
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    return (st.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

// A folder of our own under the name, made when missing; false when the name is someone else's.
bool UseOrMake(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return IsOwnPrivateFolder(folder);
}

} // namespace

std::string PrivateTempFolder()
{
    // The session's runtime folder first: it is the user's alone (0700), never shared like /tmp.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st;
        const std::string folder = IncludeTrailingPathDelimiter(runtime) + "zervalarkot";
        if (lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
            UseOrMake(folder)) {
            return IncludeTrailingPathDelimiter(folder);
        }
    }
    const char* base = std::getenv("TMPDIR");
    const std::string root = IncludeTrailingPathDelimiter((base && *base) ? base : "/tmp");
    const std::string name = "zervalarkot-" + std::to_string(getuid());
    if (UseOrMake(root + name)) {
        return IncludeTrailingPathDelimiter(root + name);
    }
    // The usual name is taken (another user's folder, a link, a file): a fresh private folder for
    // this run, which nobody can have prepared. Kept for the rest of the run.
    static std::string fresh;
    static std::string freshRoot;
    if (!fresh.empty() && freshRoot == root && IsOwnPrivateFolder(fresh)) {
        return IncludeTrailingPathDelimiter(fresh);
    }
    std::string pattern = root + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw Exception("Cannot create the temporary folder \"" + pattern + "\". " + ErrnoText(errno));
    }
    fresh = pattern;
    freshRoot = root;
    return IncludeTrailingPathDelimiter(fresh);
}

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    static std::mt19937_64 rng{std::random_device{}()};
    const std::string dir = IncludeTrailingPathDelimiter(folder);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char unique[20];
        std::snprintf(unique, sizeof unique, "%08llX", static_cast<unsigned long long>(rng() & 0xFFFFFFFFull));
        const std::string path = dir + prefix + unique + suffix;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST) {
            throw Exception("Cannot create a file in \"" + dir + "\". " + ErrnoText(errno));
        }
    }
    throw Exception("Cannot create a unique file in \"" + dir + "\".");
}

} // namespace platform
