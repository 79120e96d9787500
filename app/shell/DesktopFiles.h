// DesktopFiles.h -- safe saving of the desktop's files and running of its update tools.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// Writes the whole file through a temporary file in the same folder that is renamed over it, so a
// reader never sees half a file and a failure leaves the old one. Missing folders are made with
// mode 0700. When `path` is a link the file it names is replaced, so a user's linked dotfile stays
// linked. `mode` is used for a new file; an existing file keeps its mode unless forceMode.
// False on any failure.
bool SaveFile(const std::string& path, const std::string& content, unsigned mode, bool forceMode = false);

// The file's content, or nothing when it cannot be read (a missing file included).
std::optional<std::string> LoadFile(const std::string& path);

// Deletes a file or link (never a folder); true when nothing is left at `path`.
bool RemoveFile(const std::string& path);

// The absolute path of `name` in a colon-separated search path (relative entries are skipped),
// or empty when no executable file of that name is there.
std::string FindProgram(const std::string& name, const std::string& searchPath);

// Runs argv[0] (an absolute path) with the given arguments, no shell involved, standard input and
// output on /dev/null, and waits at most `timeout`; a program still running then is killed.
// True when it ran and exited with 0.
bool RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

} // namespace shell
