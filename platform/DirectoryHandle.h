// DirectoryHandle.h -- a folder held open by descriptor; every name below it is looked up relative to it.
#pragma once

#include "platform/FileStatus.h"
#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A name in a folder held open, with its inode as the folder lists it.
struct TListedName
{
    std::string Name;
    uint64_t Inode = 0;
};
// The names in the folder behind `folder` (a descriptor), without "." and "..", read through a
// copy of the descriptor from the folder's start; empty when it cannot be read.
std::vector<TListedName> ListFolder(int folder);

// A folder path refused because a link on it could be steered by another user (OpenFolderGuarded).
class EFolderLinkRefused : public EFOpenError
{
public:
    using EFOpenError::EFOpenError;
};

// A folder opened once and then used through its descriptor: creating, renaming, removing and
// looking at names relative to it, never through its path again. Swapping the folder (or a folder
// above it) for a link while the descriptor is open changes nothing for the names below it.
// Names are single components: no '/'.
class TDirectoryHandle
{
public:
    // Opens the folder the user chose. A link on the path is followed only where no one but the
    // user or root can change it and the way to what it names (OpenFolderGuarded); any other
    // raises EFolderLinkRefused. Raises EFOpenError when it is not an accessible folder.
    explicit TDirectoryHandle(const std::string& path);
    // No folder at all: only the name of one whose link was refused, so that the refusal can be
    // told where every other verdict on a destination is. Handle() is -1; LinkRefused() is true.
    struct TRefusedLink
    {
    };
    TDirectoryHandle(const std::string& path, TRefusedLink);
    // The folder `name` below `parent`, opened relative to it without following a link at the
    // name; Raises EFOpenError as above.
    TDirectoryHandle(const TDirectoryHandle& parent, const std::string& name);
    ~TDirectoryHandle();
    TDirectoryHandle(const TDirectoryHandle&) = delete;
    TDirectoryHandle& operator=(const TDirectoryHandle&) = delete;

    int Handle() const { return FHandle; }
    bool LinkRefused() const { return FLinkRefused; }
    const std::string& Path() const { return FPath; }
    std::string PathOf(const std::string& name) const { return FPath + "/" + name; }

    // The status of the folder itself, through the descriptor; and of the folder it is in now
    // (whatever its path names by now). None when it cannot be had.
    std::optional<TFileStatus> OwnStatus() const;
    std::optional<TFileStatus> ParentStatus() const;
    // The folders above this one, nearest first, up to the root, found through ".." from the
    // handle; empty when the way up cannot be read.
    std::vector<TFileStatus> AncestorStatuses() const;
    // The name's own status (a link is not followed); false when nothing is there.
    std::optional<TFileStatus> Status(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // The names in the folder now, without "." and ".."; empty when it cannot be read.
    std::vector<std::string> Names() const;
    // A new file for writing, created exclusively with O_NOFOLLOW and the given mode; -1 and errno
    // when the name is taken or the file cannot be created.
    [[nodiscard]] int CreateExclusive(const std::string& name, unsigned mode) const;
    // A new file under a fresh name prefix<random>suffix; answers the descriptor and sets `name`,
    // -1 and errno when no file can be made.
    [[nodiscard]] int CreateUnique(const std::string& prefix, const std::string& suffix, std::string& name) const;
    // A new file without a name in this folder (O_TMPFILE), with the given mode; it vanishes when
    // its last descriptor closes, even in a killed process. -1 and errno where the file system
    // cannot make one, and always when the environment holds LARKOT_NO_TMPFILE=1 (the named road
    // of CreateUnique, for file systems that misbehave and for the tests of that road).
    [[nodiscard]] int CreateAnonymous(unsigned mode) const;
    // Gives the nameless file `fd` the name `to` with linkat, which refuses a taken name as
    // RENAME_NOREPLACE does: false with errno EEXIST then.
    [[nodiscard]] bool LinkAnonymous(int fd, const std::string& to) const;
    // The same under a fresh name prefix<random>suffix, which it sets.
    [[nodiscard]] bool LinkAnonymousUnique(int fd, const std::string& prefix, const std::string& suffix,
                                           std::string& name) const;
    // renameat2 with RENAME_NOREPLACE: false with errno EEXIST when `to` is taken. On a file system
    // without it, a hard link and an unlink do the same.
    [[nodiscard]] bool RenameNoReplace(const std::string& from, const std::string& to) const;
    // Plain renameat: `to` is replaced as a directory entry, whatever it was (a file or a link).
    [[nodiscard]] bool Rename(const std::string& from, const std::string& to) const;
    bool Unlink(const std::string& name) const;
    // A new folder `name` here with the given mode (before the umask); false and errno when it
    // cannot be made (EEXIST when anything is there). RemoveFolder removes an empty one.
    [[nodiscard]] bool MakeFolder(const std::string& name, unsigned mode = 0777) const;
    bool RemoveFolder(const std::string& name) const;
    // Bytes free for this user on the folder's file system (fstatfs); -1 when unknown.
    int64_t FreeBytes() const;
    // The longest name the folder's file system takes, in bytes (255 on Linux file systems).
    size_t NameMax() const;

private:
    std::string FPath;
    int FHandle = -1;
    bool FLinkRefused = false;
    bool FRoot = false; // the effective user when the folder was opened is root: linkat's way differs
};

} // namespace platform
