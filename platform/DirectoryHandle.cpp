// DirectoryHandle.cpp -- descriptor-relative file operations in one folder.
#include "platform/DirectoryHandle.h"

#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/PathSafety.h"
#include "platform/StatConversion.h"
#include "platform/Stream.h"
#include "platform/UniqueNames.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace platform {

namespace {

// The names of CreateUnique and LinkAnonymousUnique: twelve lower-case hexadecimal digits between
// the prefix and the suffix.
std::string FreshName(const std::string& prefix, const std::string& suffix)
{
    return prefix + UniqueDigits(12, TUniqueDigits::Lower) + suffix;
}

} // namespace

// The path is resolved once, here; the members below work relative to the descriptor, so renaming
// the folder or swapping its path for a link later does not redirect them.
TDirectoryHandle::TDirectoryHandle(const std::string& path)
    : FPath(ExcludeTrailingPathDelimiter(path)), FRoot(geteuid() == 0)
{
    // An empty path is the current folder; "/" loses its only delimiter above and stays the root.
    const char* opened = FPath.empty() ? (path.starts_with('/') ? "/" : ".") : FPath.c_str();
    const TGuardedOpen folder = OpenFolderGuarded(opened);
    FHandle = folder.Fd;
    // Tested before the general failure so that a refused link reaches the caller as its own
    // exception type.
    if (folder.LinkRefused) {
        throw EFolderLinkRefused("Folder \"" + FPath + "\" is reached through a link another user can change.",
                                 folder.Error);
    }
    if (FHandle < 0) {
        throw EFOpenError("Cannot open folder \"" + FPath + "\". " + ErrnoText(folder.Error), folder.Error);
    }
}

// Opens nothing and does not throw: the object only records the path and that its link was
// refused.
TDirectoryHandle::TDirectoryHandle(const std::string& path, TRefusedLink)
    : FPath(ExcludeTrailingPathDelimiter(path)), FLinkRefused(true), FRoot(geteuid() == 0)
{
}

// Opens one level below a folder already held, without walking the path again. O_NOFOLLOW makes a
// link at `name` fail instead of leading elsewhere; it covers the last component only, so `name`
// should be a single name.
TDirectoryHandle::TDirectoryHandle(const TDirectoryHandle& parent, const std::string& name)
    : FPath(parent.PathOf(name)), FRoot(parent.FRoot)
{
    FHandle = openat(parent.FHandle, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (FHandle < 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw EFOpenError("Cannot open folder \"" + FPath + "\". " + ErrnoText(error), error);
    }
}

TDirectoryHandle::~TDirectoryHandle()
{
    if (FHandle >= 0) {
        close(FHandle);
    }
}

// A link is described itself, not its target. Nothing is answered on any failure, not just for a
// missing name.
std::optional<TFileStatus> TDirectoryHandle::Status(const std::string& name) const
{
    struct stat st;
    if (fstatat(FHandle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return FileStatusFromStat(st);
}

std::optional<TFileStatus> TDirectoryHandle::OwnStatus() const { return FileStatus(FHandle); }

std::optional<TFileStatus> TDirectoryHandle::ParentStatus() const { return Status(".."); }

// Climbs by opening ".." from each descriptor, so the answer follows the real tree and not the
// path's text. The nearest folder comes first and the root last: for /a/b it is /a, then /. An
// empty answer means a failed step, or that this folder is the root itself.
std::vector<TFileStatus> TDirectoryHandle::AncestorStatuses() const
{
    std::vector<TFileStatus> above;
    std::optional<TFileStatus> at = FileStatus(FHandle);
    int from = FHandle;
    // A way up longer than this is no folder tree a user made.
    for (int level = 0; at && level < 4096; ++level) {
        // O_PATH lets the climb pass through folders the user may search but not read.
        const int up = openat(from, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Each step's descriptor is closed once the next is tried; FHandle belongs to the object
        // and must stay open.
        if (from != FHandle) {
            close(from);
        }
        if (up < 0) {
            return {};
        }
        std::optional<TFileStatus> parent = FileStatus(up);
        if (!parent) {
            close(up);
            return {};
        }
        if (parent->Device == at->Device && parent->Inode == at->Inode) {
            close(up); // the root is its own parent
            return above;
        }
        above.push_back(*parent);
        at = parent;
        from = up;
    }
    // Reached when the folder's own status failed or the level limit ran out; a partial chain is
    // not handed out as if it were whole.
    if (from != FHandle) {
        close(from);
    }
    return {};
}

// Only ENOENT counts as absent. Any other error, such as EACCES, answers true, so a name that
// cannot be checked is not taken for free. A dangling link exists too.
bool TDirectoryHandle::Exists(const std::string& name) const
{
    struct stat st;
    return fstatat(FHandle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// A folder that cannot be listed gives the same empty list as an empty one. The caller keeps
// `folder`, but its read position moves.
std::vector<TListedName> ListFolder(int folder)
{
    std::vector<TListedName> names;
    const int listed = fcntl(folder, F_DUPFD_CLOEXEC, 0); // closedir closes its own descriptor
    DIR* dir = listed < 0 ? nullptr : fdopendir(listed);
    if (!dir) {
        if (listed >= 0) {
            close(listed);
        }
        return names;
    }
    rewinddir(dir); // the copy shares its position with the original
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back({name, entry->d_ino});
        }
    }
    closedir(dir);
    return names;
}

std::vector<std::string> TDirectoryHandle::Names() const
{
    std::vector<std::string> names;
    for (TListedName& listed : ListFolder(FHandle)) {
        names.push_back(std::move(listed.Name));
    }
    return names;
}

// O_EXCL fails with EEXIST on any taken name, even a dangling link. The umask still reduces
// `mode`, and the caller must close the descriptor.
int TDirectoryHandle::CreateExclusive(const std::string& name, unsigned mode) const
{
    int fd;
    do {
        fd = openat(FHandle, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int TDirectoryHandle::CreateUnique(const std::string& prefix, const std::string& suffix, std::string& name) const
{
    return CreateUnderFreshName(
        100, [&](int) { return name = FreshName(prefix, suffix); },
        [&](const std::string& fresh) { return CreateExclusive(fresh, 0600); });
}

// The file has no name and vanishes with its last descriptor unless LinkAnonymous names it. With
// the variable set to 1, the call fails as on a file system without O_TMPFILE.
int TDirectoryHandle::CreateAnonymous(unsigned mode) const
{
    const char* off = std::getenv("LARKOT_NO_TMPFILE");
    if (off && std::string(off) == "1") {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd;
    do {
        fd = openat(FHandle, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool TDirectoryHandle::LinkAnonymous(int fd, const std::string& to) const
{
    // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH on older kernels (ENOENT without it); the
    // descriptor's entry in /proc does not. One call in the usual case either way.
    auto empty = [&] { return linkat(fd, "", FHandle, to.c_str(), AT_EMPTY_PATH) == 0; };
    // The /proc entry is itself a link, so AT_SYMLINK_FOLLOW is needed to reach the open file.
    auto viaProc = [&] {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        return linkat(AT_FDCWD, self.c_str(), FHandle, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    // The way likelier to work goes first. Only ENOENT leads to the other; EEXIST for a taken name
    // returns at once with errno intact.
    if (FRoot) {
        return empty() || (errno == ENOENT && viaProc());
    }
    return viaProc() || (errno == ENOENT && empty());
}

bool TDirectoryHandle::LinkAnonymousUnique(int fd, const std::string& prefix, const std::string& suffix,
                                           std::string& name) const
{
    // Turns the bool into the descriptor convention: 0 for success, -1 with linkat's errno for
    // failure.
    const int linked = CreateUnderFreshName(
        100, [&](int) { return name = FreshName(prefix, suffix); },
        [&](const std::string& fresh) { return LinkAnonymous(fd, fresh) ? 0 : -1; });
    if (linked < 0) {
        name.clear();
    }
    return linked == 0;
}

bool TDirectoryHandle::RenameNoReplace(const std::string& from, const std::string& to) const
{
    if (renameat2(FHandle, from.c_str(), FHandle, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // These two mean the file system or kernel lacks the flag; any other error, such as EEXIST, is
    // the real answer.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // No RENAME_NOREPLACE here: link(2) refuses a taken name just as well.
    if (linkat(FHandle, from.c_str(), FHandle, to.c_str(), 0) != 0) {
        return false;
    }
    // Until this call the file has both names. Hard links cannot name folders, so this fallback
    // serves files only.
    unlinkat(FHandle, from.c_str(), 0);
    return true;
}

// Unlike RenameNoReplace, this replaces an existing file at `to` in one step.
bool TDirectoryHandle::Rename(const std::string& from, const std::string& to) const
{
    return renameat(FHandle, from.c_str(), FHandle, to.c_str()) == 0;
}

bool TDirectoryHandle::Unlink(const std::string& name) const { return unlinkat(FHandle, name.c_str(), 0) == 0; }

bool TDirectoryHandle::MakeFolder(const std::string& name, unsigned mode) const
{
    return mkdirat(FHandle, name.c_str(), static_cast<mode_t>(mode)) == 0;
}

// Succeeds only on an empty folder.
bool TDirectoryHandle::RemoveFolder(const std::string& name) const
{
    return unlinkat(FHandle, name.c_str(), AT_REMOVEDIR) == 0;
}

int64_t TDirectoryHandle::FreeBytes() const
{
    struct statfs sf;
    if (fstatfs(FHandle, &sf) != 0) {
        return -1;
    }
    const auto unit = static_cast<uint64_t>(sf.f_frsize > 0 ? sf.f_frsize : sf.f_bsize);
    const auto blocks = static_cast<uint64_t>(sf.f_bavail);
    const uint64_t most = static_cast<uint64_t>(INT64_MAX);
    // Dividing first avoids overflow in the product: with 4096-byte units, more than
    // 2251799813685247 blocks answer INT64_MAX.
    return static_cast<int64_t>(unit != 0 && blocks > most / unit ? most : blocks * unit);
}

// The limit counts bytes, not characters; 255 stands in when the file system gives none.
size_t TDirectoryHandle::NameMax() const
{
    struct statfs sf;
    return fstatfs(FHandle, &sf) == 0 && sf.f_namelen > 0 ? static_cast<size_t>(sf.f_namelen) : 255;
}

} // namespace platform
