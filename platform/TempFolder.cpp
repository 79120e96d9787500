// TempFolder.cpp -- private temporary folder with checked ownership.
#include "platform/TempFolder.h"

#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

// The permission bits of a real folder (not a link) of this user's; none for anything else.
std::optional<unsigned> OwnFolderPermissions(const std::string& folder)
{
    const std::optional<TFileStatus> status = LinkStatus(folder);
    if (!status || status->Kind != TFileKind::Directory || status->Owner != EffectiveUser()) {
        return std::nullopt;
    }
    return status->Permissions;
}

// Whether the path is a real folder of this user that nobody else may enter as it is.
bool IsClosedOwnFolder(const std::string& folder)
{
    const std::optional<unsigned> permissions = OwnFolderPermissions(folder);
    return permissions && (*permissions & 077) == 0;
}

// Whether the path is a real folder (not a link) of this user that nobody else may enter,
// after taking group and other permissions away from one of ours when it has them.
bool IsOwnPrivateFolder(const std::string& folder)
{
    const std::optional<unsigned> permissions = OwnFolderPermissions(folder);
    return permissions && ((*permissions & 077) == 0 || chmod(folder.c_str(), 0700) == 0);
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

std::string& SessionRuntimeRoot()
{
    static std::string root = "/run/user";
    return root;
}

// <runtime>/zervalarkot when the runtime folder is the user's own and 0700; empty otherwise.
// With `make`, the folder is created when missing.
std::string RuntimeFolderIn(const std::string& runtime, bool make)
{
    if (runtime.empty() || runtime[0] != '/' || !IsClosedOwnFolder(runtime)) {
        return {};
    }
    const std::string folder = IncludeTrailingPathDelimiter(runtime) + "zervalarkot";
    return (make ? UseOrMake(folder) : IsOwnPrivateFolder(folder)) ? folder : std::string();
}

// The one in $XDG_RUNTIME_DIR, when that is set.
std::string RuntimeFolder(bool make)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime ? RuntimeFolderIn(runtime, make) : std::string();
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

// The prefix of the fresh folders made when the usual name is taken: zervalarkot-<uid>-XXXXXX.
std::string FreshPrefix() { return UsualName() + "-"; }

// The fresh folders of this user in the root: real folders (no links) of the user's own, 0700,
// named as mkdtemp names them. Nobody else can make a folder that is the user's own, so the
// ownership itself is the record that lets every later start find them.
std::vector<std::string> FreshFolders(const std::string& root)
{
    std::vector<std::string> folders;
    const std::string prefix = FreshPrefix();
    if (DIR* dir = opendir(root.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
                const std::string folder = root + name;
                if (IsClosedOwnFolder(folder)) {
                    folders.push_back(folder);
                }
            }
        }
        closedir(dir);
    }
    std::sort(folders.begin(), folders.end());
    return folders;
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
    // The usual name is taken (another user's folder, a link, a file): a fresh private folder,
    // which nobody can have prepared. One that an earlier run made serves again, so they do not
    // pile up; each is removed once a run leaves it empty (ReleasePrivateTempFolder).
    for (const std::string& folder : FreshFolders(root)) {
        if (IsOwnPrivateFolder(folder)) {
            return IncludeTrailingPathDelimiter(folder);
        }
    }
    std::string pattern = root + FreshPrefix() + "XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw Exception("Cannot create the temporary folder \"" + pattern + "\". " + ErrnoText(errno));
    }
    return IncludeTrailingPathDelimiter(pattern);
}

std::vector<std::string> PrivateTempFolders()
{
    std::vector<std::string> folders;
    std::vector<std::string> candidates = {
        RuntimeFolder(false),
        RuntimeFolderIn(IncludeTrailingPathDelimiter(SessionRuntimeRoot()) + std::to_string(getuid()), false)};
    candidates.push_back(TmpRoot() + UsualName());
    for (const std::string& fresh : FreshFolders(TmpRoot())) {
        candidates.push_back(fresh);
    }
    for (const std::string& folder : candidates) {
        if (folder.empty() || !IsOwnPrivateFolder(folder)) {
            continue;
        }
        // The same folder under two names (XDG_RUNTIME_DIR=/run/user/<uid> itself) once.
        const std::string real = IncludeTrailingPathDelimiter(RealPath(folder));
        const std::string named = IncludeTrailingPathDelimiter(folder);
        bool seen = false;
        for (const std::string& known : folders) {
            seen = seen || known == named || IncludeTrailingPathDelimiter(RealPath(known)) == real;
        }
        if (!seen) {
            folders.push_back(named);
        }
    }
    return folders;
}

TScopedSessionRuntimeRoot::TScopedSessionRuntimeRoot(std::string root)
    : TScopedOverride(SessionRuntimeRoot(), std::move(root))
{
}

void ReleasePrivateTempFolder(const std::string& folder)
{
    const std::string path = ExcludeTrailingPathDelimiter(folder);
    const std::string name = ExtractFileName(path);
    if (name.size() == FreshPrefix().size() + 6 && name.starts_with(FreshPrefix()) && IsClosedOwnFolder(path)) {
        rmdir(path.c_str()); // refused while anything is in it: another run's files stay
    }
}

} // namespace platform
