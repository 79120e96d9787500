// FileStatus.cpp -- stat, fstat and fchmod in the program's terms; environment reads.
#include "platform/FileStatus.h"
#include "platform/StatConversion.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

TFileStatus FromStat(const struct stat& st)
{
    TFileStatus status;
    if (S_ISREG(st.st_mode)) {
        status.Kind = TFileKind::Regular;
    } else if (S_ISDIR(st.st_mode)) {
        status.Kind = TFileKind::Directory;
    } else if (S_ISLNK(st.st_mode)) {
        status.Kind = TFileKind::SymbolicLink;
    }
    status.Permissions = static_cast<unsigned>(st.st_mode & 07777);
    // A negative st_size would turn into a huge number in the unsigned field, so it becomes 0.
    status.Size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    status.LastWrite = st.st_mtim.tv_sec;
    status.LastWriteNanoseconds = st.st_mtim.tv_nsec;
    status.Device = static_cast<uint64_t>(st.st_dev);
    status.Inode = static_cast<uint64_t>(st.st_ino);
    status.Owner = static_cast<uint32_t>(st.st_uid);
    return status;
}

} // namespace

std::optional<TFileStatus> FileStatus(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FromStat(st);
}

// lstat looks at the name itself, so this can answer SymbolicLink; the path form of FileStatus
// uses stat, which resolves links and does not.
std::optional<TFileStatus> LinkStatus(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FromStat(st);
}

TPathKind PathKind(const std::string& path)
{
    struct stat st;
    // Every failure of stat ends here, not just a name that is absent: a folder on the way that
    // may not be searched also gives Missing.
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        return TPathKind::Missing;
    }
    if (S_ISREG(st.st_mode)) {
        return TPathKind::Regular;
    }
    return S_ISDIR(st.st_mode) ? TPathKind::Directory : TPathKind::Special;
}

// With the effective ids and powers: what an open by this process would be allowed.
bool MayRead(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0; }

bool MayWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

// Asks the descriptor, so the answer is about the file that was opened even if its name has since
// been renamed, removed or given to another file.
std::optional<TFileStatus> FileStatus(int handle)
{
    struct stat st;
    if (fstat(handle, &st) != 0) {
        return std::nullopt;
    }
    return FromStat(st);
}

bool FileSetPermissions(int handle, unsigned permissions)
{
    // The umask plays no part in fchmod: the file gets exactly the bits passed in.
    return fchmod(handle, static_cast<mode_t>(permissions)) == 0;
}

uint32_t EffectiveUser() { return static_cast<uint32_t>(geteuid()); }

std::optional<std::string> EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty gives an empty string, not none. The value is copied
    // because a later change of the environment may invalidate getenv's pointer.
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

// Gives callers that already hold a struct stat the same conversion; FromStat itself is local to
// this source file.
TFileStatus FileStatusFromStat(const struct stat& st) { return FromStat(st); }

} // namespace platform
