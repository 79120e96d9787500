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

std::string PrivateTempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string root = (base && *base) ? base : "/tmp";
    const std::string folder = IncludeTrailingPathDelimiter(root) + "zervalarkot-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw Exception("Cannot create the temporary folder \"" + folder + "\". " + ErrnoText(errno));
    }
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        throw Exception("Cannot use the temporary folder \"" + folder + "\". " + ErrnoText(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        throw Exception("The temporary folder \"" + folder + "\" is not a folder.");
    }
    if (st.st_uid != getuid()) {
        throw Exception("The temporary folder \"" + folder + "\" belongs to another user.");
    }
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        throw Exception("The temporary folder \"" + folder + "\" is open to other users.");
    }
    return IncludeTrailingPathDelimiter(folder);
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
