// TempFolder.h -- the user's private temporary folder and exclusive files in it.
#pragma once

#include <string>

namespace platform {

// $TMPDIR (or /tmp) joined with "zervalarkot-<uid>", created with mode 0700 when missing.
// Raises platform::Exception when it is a link, not a folder, someone else's, or open to others.
std::string PrivateTempFolder();

// Creates a new empty file, exclusively and with mode 0600, named
// folder/prefix<unique>suffix, and answers its path. Raises platform::Exception on failure.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix);

} // namespace platform
