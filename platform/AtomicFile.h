// AtomicFile.h -- replacing a file as a whole: its new content appears at once or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TDirectoryHandle;

// The new content of one file, written under a hidden temporary name in the file's own folder
// (".<name>.<unique>.part", mode 0600 until done) and renamed over the file by Commit() once it
// is complete and on disk. Until then, and after any failure, the old file is exactly as it was;
// the temporary file is removed unless committed. The folder itself is synced after the rename,
// so a crash cannot bring back the old name's content.
class TFileReplacement
{
public:
    // `target` is replaced as named (a link there is replaced by the file). The new file gets
    // `newMode`; with keepMode, an existing regular file's own permission bits win when it is the
    // user's own (another user's file there gives its mode to nothing). Links on the way to the
    // folder are followed only under the rule of OpenFolderGuarded. Valid() is
    // false, with Error() set, when no temporary file can be made in the folder. A caller that
    // must find its temporary file after a crash names it: `temporaryPrefix` then replaces the
    // ".<name>." before the unique part.
    // The folder of `target` is opened once, here: the temporary file, the mode check and the
    // rename all work relative to it, so a folder swapped for a link meanwhile changes nothing.
    TFileReplacement(std::string target, unsigned newMode, bool keepMode = true,
                     const std::string& temporaryPrefix = {});
    // The same for the file `name` in the folder held by the descriptor `folder` (which stays the
    // caller's); `target` is the file's path, for messages.
    TFileReplacement(int folder, std::string target, std::string name, unsigned newMode, bool keepMode = true);
    // The same for the file `name` in a folder the caller holds open.
    TFileReplacement(const TDirectoryHandle& folder, std::string name, unsigned newMode, bool keepMode = true,
                     const std::string& temporaryPrefix = {});
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    bool Valid() const { return FHandle >= 0; }
    const std::string& Target() const { return FTarget; }
    // The temporary file's name in the target's folder.
    const std::string& TemporaryName() const { return FTemporary; }
    int Error() const { return FError; }   // errno of the first failure
    int Handle() const { return FHandle; } // of the temporary file, until Commit

    // Appends all of `data`; false on a short write. The disk starts writing what was appended as
    // the file grows, so that the sync of Commit has only the last bytes left to wait for.
    [[nodiscard]] bool Write(const void* data, size_t size);
    [[nodiscard]] bool Write(const std::string& data) { return Write(data.data(), data.size()); }
    // Sets the mode, syncs, closes and renames into place, then syncs the folder. False when any
    // step before the rename fails (the old file stays) or the rename itself fails.
    [[nodiscard]] bool Commit();

private:
    void Start(bool keepMode, const std::string& temporaryPrefix);
    bool Fail(int error);

    std::string FTarget;
    std::string FName;
    std::string FTemporary;
    unsigned FMode;
    int FFolder = -1; // the target's folder
    int FHandle = -1;
    int FError = 0;
    bool FCommitted = false;
    uint64_t FWritten = 0;    // bytes appended
    uint64_t FWriteStart = 0; // where the disk has not yet been asked to write
};

// Replaces `target` with `content` through a TFileReplacement; false, with errno set, on failure.
[[nodiscard]] bool ReplaceFileContent(const std::string& target, const std::string& content, unsigned newMode,
                                      bool keepMode = true);

// The file a rewrite of `path` should replace: the target of a link, so that a linked dotfile
// stays linked; `path` itself when it is no link or the link dangles.
std::string ReplacementTarget(const std::string& path);

// 0666 less the process's umask: what a program creating a file normally gives it.
unsigned DefaultFileMode();

} // namespace platform
