// UserFolders.h -- the user's home and the XDG base folders under it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// $HOME when it holds an absolute path (without a trailing '/'), else the home of the user's entry
// in the password database; empty when there is neither.
std::string HomeFolder();

// An XDG base folder: the variable when it holds an absolute path (an unset, empty or relative one
// does not count, as the base directory rules say), else `underHome` in `home`; empty when `home`
// is empty too. XdgFolder("XDG_CONFIG_HOME", HomeFolder(), ".config") is the configuration folder.
std::string XdgFolder(const char* variable, const std::string& home, const char* underHome);

// The absolute entries of a colon-separated list of folders (PATH, XDG_DATA_DIRS), in their order.
std::vector<std::string> AbsoluteEntries(const std::string& list);

// An XDG list of base folders: the variable's absolute entries, or `fallback` when it has none.
// XdgFolderList("XDG_CONFIG_DIRS", {"/etc/xdg"}) is the list of system configuration folders.
std::vector<std::string> XdgFolderList(const char* variable, const std::vector<std::string>& fallback);

} // namespace platform
