// SourceFile.h -- the checks the window runs on a file before it packs or unpacks it.
#pragma once

#include <string>

// True when the path names something other than a folder, a link followed to its target (so
// a dangling link names nothing).
bool SourceFileExists(const std::string& path);

// True when the file's last modification (of a link's target) lies more than 60 minutes
// before platform::Now(); exactly 60 minutes, or a time in the future, is not. A file that
// cannot be found counts as very old.
bool ModifiedMoreThanAnHourAgo(const std::string& path);
