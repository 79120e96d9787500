// PathSafety.cpp -- the ownership and permissions of every component of a path.
#include "platform/PathSafety.h"

#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/PathParts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr int MostLinks = 40; // as the kernel's own walk

bool OwnedByUserOrRoot(const struct stat& st, uint32_t user) { return st.st_uid == 0 || st.st_uid == user; }

// A walk down a path by descriptors: the physical folders passed, root first, each with whether
// no one but the user or root can change it and every folder above it.
class TWalk
{
public:
    explicit TWalk(uint32_t user) : FUser(user) {}
    ~TWalk() { Clear(); }
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

    int Error = 0;
    bool Refused = false;

    // Walks `path` from where the walk is (from the root when it is absolute). A link on the way is
    // followed under the rule; one at the last name only when `followLast`, else it is left on
    // top. With `strict`, every name passed must itself be beyond everyone else's reach.
    bool Walk(const std::string& path, bool strict, bool followLast)
    {
        if (path.starts_with('/') || FStack.empty()) {
            if (!Reset()) {
                return false;
            }
        }
        std::vector<std::string> parts;
        for (size_t at = 0; at <= path.size();) {
            const size_t end = std::min(path.find('/', at), path.size());
            const std::string part = path.substr(at, end - at);
            if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            at = end + 1;
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            const bool last = i + 1 == parts.size();
            if (parts[i] == "..") {
                if (FStack.size() > 1) {
                    close(FStack.back().first);
                    FStack.pop_back();
                }
                FName.clear();
                continue;
            }
            struct stat st;
            const int fd = Open(parts[i], st);
            if (fd < 0) {
                return false;
            }
            if (S_ISLNK(st.st_mode) && (!last || followLast)) {
                const bool allowed = TopSafe() && OwnedByUserOrRoot(st, FUser);
                if (!allowed || !FollowFrom(fd, true)) {
                    Refused = Refused || !allowed;
                    Error = Refused ? EPERM : Error;
                    return false;
                }
                continue;
            }
            const bool safe =
                TopSafe() && OwnedByUserOrRoot(st, FUser) && (S_ISLNK(st.st_mode) || (st.st_mode & 022) == 0);
            if (strict && !safe) {
                close(fd);
                Refused = true;
                Error = EPERM;
                return false;
            }
            FStack.emplace_back(fd, safe);
            FName = parts[i];
        }
        return true;
    }

    // Follows the link held by `fd` (an O_PATH | O_NOFOLLOW descriptor, which this closes): its
    // target is read from that inode, which cannot change, and walked from the link's folder.
    bool FollowFrom(int fd, bool strict)
    {
        char target[PATH_MAX + 1];
        const ssize_t n = readlinkat(fd, "", target, PATH_MAX);
        const int error = errno;
        close(fd);
        if (n <= 0) {
            Error = n < 0 ? error : ENOENT;
            return false;
        }
        if (++FLinks > MostLinks) {
            Error = ELOOP;
            return false;
        }
        return Walk(std::string(target, static_cast<size_t>(n)), strict, true);
    }

    // The name looked at, O_PATH | O_NOFOLLOW, in the folder on top; -1 with Error set.
    int Open(const std::string& name, struct stat& st)
    {
        const int fd = openat(Top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || fstat(fd, &st) != 0) {
            Error = errno;
            if (fd >= 0) {
                close(fd);
            }
            return -1;
        }
        return fd;
    }

    int Top() const { return FStack.back().first; }
    bool TopSafe() const { return FStack.back().second; }
    // The folder the top is in, when the top was reached by a name (not by "/" or "..").
    int Parent() const { return FStack.size() > 1 && !FName.empty() ? FStack[FStack.size() - 2].first : -1; }
    const std::string& Name() const { return FName; }
    size_t Depth() const { return FStack.size(); }

private:
    bool Reset()
    {
        Clear();
        const int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            Error = errno;
            if (fd >= 0) {
                close(fd);
            }
            return false;
        }
        FStack.emplace_back(fd, OwnedByUserOrRoot(st, FUser) && (st.st_mode & 022) == 0);
        return true;
    }

    void Clear()
    {
        for (const auto& [fd, safe] : FStack) {
            close(fd);
        }
        FStack.clear();
        FName.clear();
    }

    uint32_t FUser;
    std::vector<std::pair<int, bool>> FStack;
    std::string FName; // the name the top was opened by in its parent
    int FLinks = 0;
};

// The one open of a path without a link anywhere on it (openat2 with RESOLVE_NO_SYMLINKS): where
// no link is met there is nothing to judge. -1 with errno ELOOP when a link is met, and ENOSYS
// where the kernel (or a sandbox) has no openat2; the walk is taken then.
int OpenWithoutLinks(const std::string& path, int flags)
{
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd;
    do {
        fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == EINVAL || errno == EPERM || errno == E2BIG)) {
        errno = ENOSYS;
    }
    return static_cast<int>(fd);
}

// Whether the walk must decide: a link was met, or openat2 is not there.
bool WalkNeeded(int error) { return error == ELOOP || error == ENOSYS || error == EXDEV || error == EAGAIN; }

std::string Absolute(const std::string& path) { return path.starts_with('/') ? path : ExpandFileName(path); }

// The path's folder and its last name: "" for "/" and paths ending in "/", "." or "..".
std::pair<std::string, std::string> SplitLast(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    if (name == "." || name == "..") {
        return {path, ""};
    }
    return {folder, name};
}

// Reopens the walk's top, an O_PATH descriptor of a file, for `flags` by its name in its parent,
// without following a link, and only when it is still that very inode.
int ReopenTop(const TWalk& walk, int flags, int& error)
{
    struct stat was;
    struct stat now;
    const int parent = walk.Parent();
    if (parent < 0 || fstat(walk.Top(), &was) != 0) {
        error = parent < 0 ? EISDIR : errno;
        return -1;
    }
    const int fd = openat(parent, walk.Name().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &now) != 0 || now.st_ino != was.st_ino || now.st_dev != was.st_dev) {
        error = fd < 0 ? errno : EAGAIN;
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

} // namespace

bool OnlyUserCanChange(const std::string& path)
{
    if (path.empty() || path.front() != '/') {
        return false;
    }
    const uint32_t user = EffectiveUser();
    // From the root down: each folder on the way and the file itself.
    for (size_t end = 0; end != std::string::npos;) {
        end = path.find('/', end + 1);
        const std::string part = end == std::string::npos ? path : path.substr(0, std::max<size_t>(end, 1));
        const std::optional<TFileStatus> st = LinkStatus(part);
        if (!st) {
            return false; // a name that is missing could be made by anyone who may write its folder
        }
        const bool ownedSafely = st->Owner == 0 || st->Owner == user;
        if (st->Kind == TFileKind::SymbolicLink) {
            // A link is only as safe as where it leads, and its own folder (checked already).
            const std::string real = RealPath(part);
            return !real.empty() && ownedSafely && OnlyUserCanChange(real) &&
                   (end == std::string::npos || OnlyUserCanChange(real + path.substr(end)));
        }
        if (!ownedSafely || (st->Permissions & 022) != 0) {
            return false;
        }
    }
    return true;
}

TSettingsWriteTarget SettingsWriteTarget(const std::string& path)
{
    const TRewriteTarget target(path);
    if (target.LinkRefused()) {
        return {"", true};
    }
    return {target.Valid() ? target.Path() : path, false};
}

TGuardedOpen OpenFolderGuarded(const std::string& path)
{
    TGuardedOpen result;
    const std::string absolute = Absolute(path.empty() ? std::string(".") : path);
    result.Fd = OpenWithoutLinks(absolute, O_RDONLY | O_DIRECTORY);
    if (result.Fd >= 0 || !WalkNeeded(errno)) {
        result.Error = result.Fd < 0 ? errno : 0;
        return result;
    }
    TWalk walk(EffectiveUser());
    if (!walk.Walk(absolute, false, true)) {
        result.Error = walk.Error;
        result.LinkRefused = walk.Refused;
        return result;
    }
    result.Fd = openat(walk.Top(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    result.Error = result.Fd < 0 ? errno : 0;
    return result;
}

TRewriteTarget::TRewriteTarget(const std::string& path)
{
    auto [folder, name] = SplitLast(Absolute(path));
    TWalk walk(EffectiveUser());
    if (name.empty()) {
        FError = EISDIR;
        return;
    }
    if (!walk.Walk(folder, false, true)) {
        FError = walk.Error;
        FLinkRefused = walk.Refused;
        return;
    }
    FFolder = openat(walk.Top(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FName = name;
    if (FFolder < 0) {
        FError = errno;
        return;
    }
    if (!walk.Walk(name, false, false)) {
        if (walk.Error != ENOENT) {
            FError = walk.Error;
            close(FFolder);
            FFolder = -1;
        }
        return; // nothing there: a new file
    }
    struct stat st;
    if (fstat(walk.Top(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (!(walk.TopSafe() && OwnedByUserOrRoot(st, EffectiveUser()))) {
            FLinkRefused = true;
            FError = EPERM;
            close(FFolder);
            FFolder = -1;
            return;
        }
        const int link = fcntl(walk.Top(), F_DUPFD_CLOEXEC, 0);
        walk.Walk("..", false, false); // back to the link's folder, to follow the link from there
        if (link < 0 || !walk.FollowFrom(link, true)) {
            if (walk.Refused || walk.Error != ENOENT) {
                FError = walk.Refused ? EPERM : walk.Error;
                FLinkRefused = walk.Refused;
                close(FFolder);
                FFolder = -1;
            }
            return; // dangling: the link itself is replaced by the file
        }
        const int parent = walk.Parent();
        const int at = parent < 0 ? -1 : openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (at < 0) {
            FError = parent < 0 ? EISDIR : errno;
            close(FFolder);
            FFolder = -1;
            return;
        }
        close(FFolder);
        FFolder = at;
        FName = walk.Name();
    }
    int error = 0;
    FOld = ReopenTop(walk, O_RDONLY | O_NONBLOCK, error);
    if (FOld < 0) {
        FError = error;
        close(FFolder);
        FFolder = -1;
    }
}

TRewriteTarget::~TRewriteTarget()
{
    if (FOld >= 0) {
        close(FOld);
    }
    if (FFolder >= 0) {
        close(FFolder);
    }
}

std::string TRewriteTarget::Path() const
{
    char buffer[PATH_MAX + 1];
    const std::string self = "/proc/self/fd/" + std::to_string(FFolder);
    const ssize_t n = FFolder < 0 ? -1 : readlink(self.c_str(), buffer, PATH_MAX);
    if (n <= 0) {
        return FName;
    }
    const std::string folder(buffer, static_cast<size_t>(n));
    return folder == "/" ? "/" + FName : folder + "/" + FName;
}

TGuardedOpen OpenSourceGuarded(const std::string& path, int flags)
{
    TGuardedOpen result;
    const std::string absolute = Absolute(path);
    result.Fd = OpenWithoutLinks(absolute, flags);
    if (result.Fd >= 0 || !WalkNeeded(errno)) {
        result.Error = result.Fd < 0 ? errno : 0;
        return result;
    }
    auto [folder, name] = SplitLast(absolute);
    const uint32_t user = EffectiveUser();
    TWalk walk(user);
    if (name.empty() || !walk.Walk(folder, false, true) || !walk.Walk(name, false, false)) {
        result.Error = name.empty() ? EISDIR : walk.Error;
        result.LinkRefused = walk.Refused;
        return result;
    }
    for (int links = 0;; ++links) {
        struct stat st;
        if (fstat(walk.Top(), &st) != 0) {
            result.Error = errno;
            return result;
        }
        if (!S_ISLNK(st.st_mode)) {
            break;
        }
        // The link's own folder is the one below it on the walk.
        const int link = fcntl(walk.Top(), F_DUPFD_CLOEXEC, 0);
        walk.Walk("..", false, false);
        const bool allowed = OwnedByUserOrRoot(st, user) || walk.TopSafe();
        if (!allowed || links >= MostLinks || link < 0) {
            if (link >= 0) {
                close(link);
            }
            result.Error = allowed ? ELOOP : EPERM;
            result.LinkRefused = !allowed;
            return result;
        }
        // Its target is read from the inode judged; a link there is judged again in this loop.
        char target[PATH_MAX + 1];
        const ssize_t n = readlinkat(link, "", target, PATH_MAX);
        close(link);
        const std::string to = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
        auto [toFolder, toName] = SplitLast(to);
        if (n <= 0 || toName.empty() || !walk.Walk(toFolder, false, true) || !walk.Walk(toName, false, false)) {
            result.Error = n <= 0 ? ENOENT : toName.empty() ? EISDIR : walk.Error;
            result.LinkRefused = walk.Refused;
            return result;
        }
    }
    result.Fd = ReopenTop(walk, flags, result.Error);
    return result;
}

} // namespace platform
