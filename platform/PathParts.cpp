// PathParts.cpp -- the parts of a path, with '/' as the only delimiter.
#include "platform/PathParts.h"

#include "platform/Files.h"

#include "platform/Files.h"

#include "platform/Files.h"

#include "platform/Files.h"

#include "platform/Files.h"

#include "platform/Files.h"

#include <algorithm>

namespace platform {

// Cuts path strings at the last '/' or '.', and adds or drops a final '/', without looking at the
// disk; only ExpandFileName asks for the current folder. ExtractFilePath and ExtractFileName split
// at the same slash, so their results joined give the path again.
std::string ExtractFilePath(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileDir(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string();
    }
    // For "/x" the part before the slash is empty, which would read as no folder at all.
    if (slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

std::string ExtractFileExt(std::string_view path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "/a.d/file" has no extension. A leading dot
    // counts, so ".profile" is all extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::string();
    }
    return std::string(path.substr(dot));
}

std::string IncludeTrailingPathDelimiter(std::string_view path)
{
    std::string out(path);
    if (out.empty() || out.back() != '/') {
        out.push_back('/');
    }
    return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path)
{
    std::string out(path);
    // Drops one slash at most, and "/" stays whole.
    if (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

void ToForwardSlashes(std::string& path) { std::replace(path.begin(), path.end(), '\\', '/'); }

std::string ExpandFileName(std::string_view path)
{
    if (!path.empty() && path[0] == '/') {
        return std::string(path);
    }
    // Joined as text: "../x" in "/home" gives "/home/../x".
    return IncludeTrailingPathDelimiter(GetCurrentDir()) + std::string(path);
}

} // namespace platform
