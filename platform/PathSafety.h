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

} // namespace platform
