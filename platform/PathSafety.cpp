// PathSafety.cpp -- the ownership and permissions of every component of a path.
#include "platform/PathSafety.h"

#include "platform/FileStatus.h"
#include "platform/Files.h"

#include <algorithm>
#include <optional>

namespace platform {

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
    if (!IsSymlink(path)) {
        return {path, false};
    }
    const std::string resolved = RealPath(path);
    if (resolved.empty()) {
        return {path, false}; // dangling: the link itself is replaced by the file
    }
    if (!OnlyUserCanChange(ExpandFileName(path))) {
        return {"", true};
    }
    return {resolved, false};
}

} // namespace platform
