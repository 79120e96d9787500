// FolderAccess.h -- the write-access probe that every encrypt and decrypt path runs first.
#pragma once

#include <string>

namespace platform {
class TDirectoryHandle;
}

// True when a new file can be created, written and closed in folder (taken exactly as given;
// an empty folder means the root). The probe file is created exclusively and deleted again; a
// file already named asdf.asdf there is left untouched and a unique name is probed instead.
// Shows no message: callers show their own.
bool WriteAccessToFolder(const std::string& folder);
// The same in a folder opened once: the probe is made and deleted relative to its descriptor.
bool WriteAccessToFolder(const platform::TDirectoryHandle& folder);
