// DesktopFiles.h -- safe saving, loading and removal of the desktop's files.
#pragma once

#include <optional>
#include <string>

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

} // namespace shell
