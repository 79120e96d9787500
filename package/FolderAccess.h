// FolderAccess.h -- the write-access probe that every encrypt and decrypt path runs first.
#pragma once

#include <string>

// True when a new file can be created, written and closed in folder (taken exactly as given;
// an empty folder means the root). The probe file is created exclusively and deleted again; a
// file already named asdf.asdf there is left untouched and a unique name is probed instead.
// Shows no message: callers show their own.
bool WriteAccessToFolder(const std::string& folder);
