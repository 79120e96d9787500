// UserFolders.cpp -- the user's home and the XDG base folders from the environment.
#include "platform/UserFolders.h"

#include "platform/PathParts.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Resolves the user's folders from environment variables, falling back to the password database or
// to values the caller gives. A path from a variable counts only when it begins with '/', whether
// it stands alone or in a list.
bool Absolute(const char* path) { return path && path[0] == '/'; }

} // namespace

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (Absolute(home)) {
        return ExcludeTrailingPathDelimiter(home);
    }
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    // The call can return 0 without finding an entry, so found is tested too. The entry's strings
    // lie in buffer, and the returned string copies the path before buffer is freed.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return std::string();
}

std::string XdgFolder(const char* variable, const std::string& home, const char* underHome)
{
    const char* value = std::getenv(variable);
    if (Absolute(value)) {
        return value;
    }
    if (home.empty()) {
        return std::string();
    }
    return IncludeTrailingPathDelimiter(home) + underHome;
}

std::vector<std::string> AbsoluteEntries(const std::string& list)
{
    std::vector<std::string> entries;
    for (size_t start = 0; start <= list.size();) {
        // A missing colon gives npos, which min turns into the end of the list. "/a::b:/c" yields
        // "/a" and "/c": the empty and the relative entry are skipped.
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start && list[start] == '/') {
            entries.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return entries;
}

std::vector<std::string> XdgFolderList(const char* variable, const std::vector<std::string>& fallback)
{
    const char* value = std::getenv(variable);
    std::vector<std::string> folders = AbsoluteEntries(value ? value : "");
    return folders.empty() ? fallback : folders;
}

} // namespace platform
