// FileStatus.h -- what kind of file a name or an open file is, its permission bits, size and
// last-write time; the permission bits of an open file; the environment's settings.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace platform {

enum class TFileKind {
    Regular,
    Directory,
    SymbolicLink,
    Other, // FIFO, device, socket
};

struct TFileStatus
{
    TFileKind Kind = TFileKind::Other;
    unsigned Permissions = 0; // the mode's low twelve bits (07777)
    uint64_t Size = 0;
    time_t LastWrite = 0; // seconds of the last-write time
    uint64_t Device = 0;  // the device and inode that tell this very file from any other
    uint64_t Inode = 0;
    // The nanoseconds past LastWrite's second.
    long LastWriteNanoseconds = 0;
    uint32_t Owner = 0; // the owner's user id
};

// What a path names, links followed: a dangling link, or a name that cannot be looked up, is
// Missing; a FIFO, device or socket is Special. The one answer to "is there a file here" for
// every check before an operation.
enum class TPathKind {
    Missing,
    Regular,
    Directory,
    Special,
};
TPathKind PathKind(const std::string& path);

// Whether the user running the program may read or write what the path names, as the system
// answers for that user (links followed).
bool MayRead(const std::string& path);
bool MayWrite(const std::string& path);

// The status of what the path names, links followed; none when nothing can be found there.
std::optional<TFileStatus> FileStatus(const std::string& path);
// The status of the name itself, a link not followed; none when nothing is there.
std::optional<TFileStatus> LinkStatus(const std::string& path);
// The status of an open file; none when the handle tells nothing.
std::optional<TFileStatus> FileStatus(int handle);
// Gives an open file these permission bits; false (errno set) when it cannot be done.
bool FileSetPermissions(int handle, unsigned permissions);

// The user id the process acts as, the owner of the files it makes.
uint32_t EffectiveUser();

// The value of an environment variable; none when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

} // namespace platform
