// PathSafety.h -- whether a path is beyond the reach of every other user, and where a settings
// write through a link may go.
#pragma once

#include <string>

namespace platform {

// True when no other user can create, replace or change the file at `path` (absolute) or any
// folder on the way to it, now or later: every component is owned by the user or by root and
// writable by its owner only; a link counts by its own owner and, in full, by where it leads. A
// world-writable folder counts as open even with its sticky bit, since any name in it that goes
// away (the clean-up of /tmp and /var/tmp) can then be taken by anyone.
bool OnlyUserCanChange(const std::string& path);

// Where a rewrite of the settings file `path` goes. The name given is written (a file there is
// replaced as a directory entry; a dangling link is replaced by the file). A link is followed to
// the file it names only when the link and every folder on the way to that file can be changed
// by no one but the user or root (OnlyUserCanChange); any other link is refused, so that no other
// user can steer the write to a file of the user's elsewhere.
struct TSettingsWriteTarget
{
    std::string File;     // the file that is written; empty when refused
    bool Refused = false; // a link that someone else could steer
};
TSettingsWriteTarget SettingsWriteTarget(const std::string& path);

// The rule for every link on a path this program writes through or reads from: the path is
// walked one name at a time from the root with O_PATH | O_NOFOLLOW, each name judged by the
// inode opened, and a link is followed only when its folder (and every one above it) and the link
// itself can be changed by no one but the user or root, and so can every folder on the way to
// what it names and that itself. A name swapped meanwhile changes nothing: what was judged is
// what is used. Relative paths start at the current folder's absolute path.
struct TGuardedOpen
{
    int Fd = -1;              // the descriptor asked for; -1 on failure
    int Error = 0;            // errno of the failure
    bool LinkRefused = false; // a link that someone else could steer (Error is EPERM then)
};

// The folder `path` for reading and *at calls (O_RDONLY | O_DIRECTORY), links under the rule.
TGuardedOpen OpenFolderGuarded(const std::string& path);

// The file a rewrite of `path` replaces, found once: the folder it is in, held open, and its name
// there. The name given is written; a link there is followed to the file it names only under the
// rule (a dangling link that may be followed is replaced by the file itself). Old is the old file,
// opened for reading from the very inode judged, or -1 when there is none.
class TRewriteTarget
{
public:
    explicit TRewriteTarget(const std::string& path);
    ~TRewriteTarget();
    TRewriteTarget(const TRewriteTarget&) = delete;
    TRewriteTarget& operator=(const TRewriteTarget&) = delete;

    bool Valid() const { return FFolder >= 0; }
    int Error() const { return FError; }
    bool LinkRefused() const { return FLinkRefused; }
    int Folder() const { return FFolder; }
    const std::string& Name() const { return FName; }
    int Old() const { return FOld; }
    // The file that is written, by the path of the folder really opened.
    std::string Path() const;

private:
    int FFolder = -1;
    int FOld = -1;
    std::string FName;
    int FError = 0;
    bool FLinkRefused = false;
};

// A file to read (a source to pack), opened with `flags` (O_RDONLY and the like). A link at its
// last name is followed when the link belongs to the user or root, or its folder is under the
// rule; the target is read from the link inode opened, so that it cannot change in between.
// Links on the way to it, and on the way to the target, are judged by the rule.
TGuardedOpen OpenSourceGuarded(const std::string& path, int flags);

} // namespace platform
