// TempFolder.h -- the user's private temporary folder and exclusive files in it.
#pragma once

#include <string>

namespace platform {

// $XDG_RUNTIME_DIR/zervalarkot when that runtime folder is set, the user's own and 0700; else
// $TMPDIR (or /tmp) joined with "zervalarkot-<uid>", created with mode 0700 when missing. When
// that name is taken by another user, a link or no folder, a fresh folder zervalarkot-<uid>-XXXXXX
// (mkdtemp) serves for the rest of the run. Raises platform::Exception only when none can be made.
std::string PrivateTempFolder();

// Creates a new empty file, exclusively and with mode 0600, named
// folder/prefix<unique>suffix, and answers its path. Raises platform::Exception on failure.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix);

} // namespace platform
