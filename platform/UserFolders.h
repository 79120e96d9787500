// UserFolders.h -- the user's home and the XDG base folders under it.
#pragma once

#include <string>

namespace platform {

// $HOME when it holds an absolute path (without a trailing '/'), else the home of the user's entry
// in the password database; empty when there is neither.
std::string HomeFolder();

// An XDG base folder: the variable when it holds an absolute path (an unset, empty or relative one
// does not count, as the base directory rules say), else `underHome` in `home`; empty when `home`
// is empty too. XdgFolder("XDG_CONFIG_HOME", HomeFolder(), ".config") is the configuration folder.
std::string XdgFolder(const char* variable, const std::string& home, const char* underHome);

} // namespace platform
