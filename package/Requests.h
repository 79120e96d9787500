// Requests.h -- the checks before an encryption, a decryption and a one-file launch: each answers
// the fault that stands in the way, and the window and larkot-cli put it in their own words.
#pragma once

#include <memory>
#include <string>

namespace platform {
class TDirectoryHandle;
}

enum class TRequestFault {
    None,
    SourceMissing,  // nothing is there: an empty name, a missing file, a dangling link
    SourceIsFolder, // a folder where a file was asked for
    SourceSpecial,  // a FIFO, device or socket: reading it could wait for ever or never end
    FolderMissing,  // the destination is no folder
    NoWriteAccess,  // no new file can be made in the destination
};

// A file an operation reads (a file to pack, a package to open), links followed:
// SourceMissing, SourceIsFolder, SourceSpecial or None for a regular file.
TRequestFault SourceFault(const std::string& path);

// The destination of an operation, links followed: FolderMissing unless it is a folder.
TRequestFault FolderFault(const std::string& folder);

// The destination opened once, first: its kind, the write probe and the operation itself go
// through `opened` afterwards, never through the path again. FolderMissing when the path names no
// folder that can be opened (links in the path are followed: it is the user's own path).
TRequestFault OpenDestination(const std::string& folder, std::shared_ptr<platform::TDirectoryHandle>& opened);

// The destination takes a new file (the probe of WriteAccessToFolder, which creates and deletes
// one: callers that check a password first do that before this): NoWriteAccess or None.
TRequestFault WriteFault(const std::string& folder);
// The same through the folder opened once.
TRequestFault WriteFault(const platform::TDirectoryHandle& folder);

// Who else can change the folder a run is about to write in.
enum class TFolderExposure {
    Own,            // only the user (and root)
    OthersCanWrite, // others than the user may write in it, and it is root's (a shared drop folder)
    OthersCanMove,  // the folder it is in may be written by others than the user and root and has
                    // no sticky bit: anyone who may write there can rename this one away
    OthersCanWriteAndMove,
    OthersFolder, // it belongs to another user (not root) and others than that owner may write
                  // in it, or the run is root's (who writes there by privilege only), or it was
                  // reached through a link another user can change: what the run writes there,
                  // that user could take or read
};
TFolderExposure FolderExposure(const platform::TDirectoryHandle& folder);

// What an operation says, in one sentence through the platform user interface, before it writes
// into the folder: a warning for the folders others can change or move, the refusal for
// OthersFolder. False when the
// run must not write there.
bool ClearedForWriting(const platform::TDirectoryHandle& folder);

// The age question before an encryption: true when the file's last modification (a link's
// target's) lies more than 60 minutes before platform::Now(); exactly 60 minutes, or a time in
// the future, is not. A file that cannot be found counts as very old.
bool ModifiedMoreThanAnHourAgo(const std::string& path);

// Where a package opened by a one-file launch goes: the remembered folder when it is a folder
// that takes a new file, else the package's own folder (which WriteFault then decides about).
std::string DecryptLaunchFolder(const std::string& remembered, const std::string& package);

// The sentence that refuses a file to encrypt, the same on every road (the window's button, its
// launches, larkot-cli): "Bare filer kan krypteres, ikke mapper." for a folder, "Filen finnes
// ikke! Velg fil." for nothing there; nullptr for a regular file and for a FIFO, device or
// socket, whose refusal each road words itself.
const char* EncryptSourceRefusal(TRequestFault fault);

// What stops a one-file launch before anything is asked (the password included): a folder,
// which is no package and no file to encrypt. nullptr when the launch may go on.
const char* LaunchRefusal(const std::string& argument);
