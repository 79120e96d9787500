// TempFolder.cpp -- private temporary folder with checked ownership.
#include "platform/TempFolder.h"

#include "platform/Files.h"
#include "platform/Stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// What the runtime folder keeps free for the session's other programs (sockets, sound, keyrings).
constexpr uint64_t RuntimeReserve = 64ull << 20;

// $XDG_RUNTIME_DIR/zervalarkot when the runtime folder is set, the user's own and 0700; empty
// otherwise. With `make`, the folder is created when missing.
std::string RuntimeFolder(bool make)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        return {};
    }
    struct stat st;
    if (lstat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        return {};
    }
    const std::string folder = IncludeTrailingPathDelimiter(runtime) + "zervalarkot";
    return (make ? UseOrMake(folder) : IsOwnPrivateFolder(folder)) ? folder : std::string();
}

bool HasRoom(const std::string& folder, uint64_t room)
{
    struct statvfs fs;
    if (room == 0 || statvfs(folder.c_str(), &fs) != 0) {
        return true; // nothing to hold, or nothing known: the folder serves as before
    }
    const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    return free >= RuntimeReserve && free - RuntimeReserve >= room;
}

std::string TmpRoot()
{
    const char* base = std::getenv("TMPDIR");
    return IncludeTrailingPathDelimiter((base && *base) ? base : "/tmp");
}

std::string UsualName() { return "zervalarkot-" + std::to_string(getuid()); }

// The fresh private folder made for this run because the usual name was taken, and the root it
// was made in; kept for the rest of the run.
struct TFreshFolder
{
    std::string Folder;
    std::string Root;
};
TFreshFolder& Fresh()
{
    static TFreshFolder fresh;
    return fresh;
}

} // namespace

std::string PrivateTempFolder(uint64_t room)
{
    // The session's runtime folder first: it is the user's alone (0700), never shared like /tmp.
    const std::string runtime = RuntimeFolder(true);
    if (!runtime.empty() && HasRoom(runtime, room)) {
        return IncludeTrailingPathDelimiter(runtime);
    }
    const std::string root = TmpRoot();
    if (UseOrMake(root + UsualName())) {
        return IncludeTrailingPathDelimiter(root + UsualName());
    }
    // The usual name is taken (another user's folder, a link, a file): a fresh private folder for
    // this run, which nobody can have prepared. Kept for the rest of the run.
    TFreshFolder& fresh = Fresh();
    if (!fresh.Folder.empty() && fresh.Root == root && IsOwnPrivateFolder(fresh.Folder)) {
        return IncludeTrailingPathDelimiter(fresh.Folder);
    }
    std::string pattern = root + UsualName() + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw Exception("Cannot create the temporary folder \"" + pattern + "\". " + ErrnoText(errno));
    }
    fresh = {pattern, root};
    return IncludeTrailingPathDelimiter(fresh.Folder);
}

std::vector<std::string> PrivateTempFolders()
{
    std::vector<std::string> folders;
    for (const std::string& folder : {RuntimeFolder(false), TmpRoot() + UsualName(), Fresh().Folder}) {
        if (!folder.empty() && IsOwnPrivateFolder(folder)) {
            folders.push_back(IncludeTrailingPathDelimiter(folder));
        }
    }
    return folders;
}

} // namespace platform
