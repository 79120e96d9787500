// AtomicFile.cpp -- temporary file, fsync, rename, fsync of the folder.
#include "platform/AtomicFile.h"

#include "platform/DirectoryHandle.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/PathSafety.h"
#include "platform/UniqueNames.h"
#include "platform/WorkFileNames.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The disk is asked to start writing the file's new bytes whenever this many have been appended.
constexpr uint64_t WriteBehind = 8 << 20;

std::string FolderOf(const std::string& path)
{
    const std::string folder = ExtractFileDir(path);
    return folder.empty() ? std::string(".") : folder;
}

// Creates the hidden work file in the folder held by `folder`; answers its descriptor (open for
// reading too, so that a writer can check what it wrote) and name.
int CreateTemporary(int folder, const std::string& targetName, const std::string& namePrefix, std::string& name)
{
    const std::string prefix = namePrefix.empty() ? ReplacementWorkPrefix(targetName) : namePrefix;
    return CreateUnderFreshName(
        1000, [&](int) { return name = prefix + UniqueDigits(8) + WorkFileSuffix; },
        [&](const std::string& fresh) {
            return openat(folder, fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
}

} // namespace

TFileReplacement::TFileReplacement(std::string target, unsigned newMode, bool keepMode,
                                   const std::string& temporaryPrefix)
    : FTarget(std::move(target)), FName(ExtractFileName(FTarget)), FMode(newMode & 07777)
{
    // Links on the way are followed only where no one else could steer them (OpenFolderGuarded).
    const TGuardedOpen folder = OpenFolderGuarded(FolderOf(FTarget));
    FFolder = folder.Fd;
    if (FFolder < 0) {
        FError = folder.Error;
        return;
    }
    Start(keepMode, temporaryPrefix);
}

TFileReplacement::TFileReplacement(int folder, std::string target, std::string name, unsigned newMode, bool keepMode)
    : FTarget(std::move(target)), FName(std::move(name)), FMode(newMode & 07777)
{
    FFolder = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (FFolder < 0) {
        FError = errno;
        return;
    }
    Start(keepMode, {});
}

TFileReplacement::TFileReplacement(const TDirectoryHandle& folder, std::string name, unsigned newMode, bool keepMode,
                                   const std::string& temporaryPrefix)
    : FTarget(folder.PathOf(name)), FName(std::move(name)), FMode(newMode & 07777)
{
    FFolder = fcntl(folder.Handle(), F_DUPFD_CLOEXEC, 0);
    if (FFolder < 0) {
        FError = errno;
        return;
    }
    Start(keepMode, temporaryPrefix);
}

void TFileReplacement::Start(bool keepMode, const std::string& temporaryPrefix)
{
    struct stat st;
    // The name's own inode, never what a link there names; and only the user's own file passes its
    // mode on, so that nobody else's open file makes the new one readable or writable to all.
    if (keepMode && fstatat(FFolder, FName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid()) {
        // Permission bits only: a rewritten file never inherits set-id bits.
        FMode = st.st_mode & 0777;
    }
    FHandle = CreateTemporary(FFolder, FName, temporaryPrefix, FTemporary);
    if (FHandle < 0) {
        FError = errno;
        FTemporary.clear();
    }
}

TFileReplacement::~TFileReplacement()
{
    if (FHandle >= 0) {
        close(FHandle);
    }
    if (!FCommitted && !FTemporary.empty()) {
        unlinkat(FFolder, FTemporary.c_str(), 0);
    }
    if (FFolder >= 0) {
        close(FFolder);
    }
}

bool TFileReplacement::Fail(int error)
{
    if (FError == 0) {
        FError = error;
    }
    return false;
}

bool TFileReplacement::Write(const void* data, size_t size)
{
    if (FHandle < 0 || FError != 0) {
        return Fail(EBADF);
    }
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(FHandle, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Fail(n < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(n);
    }
    FWritten += size;
    if (FWritten - FWriteStart >= WriteBehind) {
        // Only a start: the writing goes on meanwhile, and the answer does not matter (Commit's
        // fsync is what guarantees the bytes).
        sync_file_range(FHandle, static_cast<off_t>(FWriteStart), static_cast<off_t>(FWritten - FWriteStart),
                        SYNC_FILE_RANGE_WRITE);
        FWriteStart = FWritten;
    }
    return true;
}

bool TFileReplacement::Commit()
{
    if (FHandle < 0 || FError != 0) {
        return Fail(EBADF);
    }
    if (fchmod(FHandle, static_cast<mode_t>(FMode)) != 0 || fsync(FHandle) != 0) {
        return Fail(errno);
    }
    const int fd = FHandle;
    FHandle = -1;
    if (close(fd) != 0) {
        return Fail(errno);
    }
    if (renameat(FFolder, FTemporary.c_str(), FFolder, FName.c_str()) != 0) {
        return Fail(errno);
    }
    FCommitted = true;
    fsync(FFolder); // some file systems refuse a folder's fsync; the rename has happened either way
    return true;
}

bool ReplaceFileContent(const std::string& target, const std::string& content, unsigned newMode, bool keepMode)
{
    TFileReplacement replacement(target, newMode, keepMode);
    if (replacement.Write(content) && replacement.Commit()) {
        return true;
    }
    errno = replacement.Error();
    return false;
}

std::string ReplacementTarget(const std::string& path)
{
    if (!IsSymlink(path)) {
        return path;
    }
    const std::string resolved = RealPath(path);
    return resolved.empty() ? path : resolved; // a dangling link is replaced by the file
}

unsigned DefaultFileMode() { return 0666 & ~ProcessUmask(); }

} // namespace platform
