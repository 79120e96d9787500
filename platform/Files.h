// Files.h -- file and folder queries and operations by path: what is there, making, removing and
// renaming, small files read whole, sizes, the program's own path. The parts of a path are in
// PathParts.h, the DOS attribute word in FileAttributes.h, DOS date-times in FileTimes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

bool FileExists(const std::string& path);      // anything but a folder (a dangling link counts)
bool DirectoryExists(const std::string& path); // a folder, or a link to one
bool PathExists(const std::string& path);      // anything at all, links not followed
bool IsSymlink(const std::string& path);
// The absolute path with every link, "." and ".." resolved; empty when some part is missing.
std::string RealPath(const std::string& path);
// Makes `link` a symbolic link to `target`; false (errno set) when the name is taken.
[[nodiscard]] bool CreateSymlink(const std::string& target, const std::string& link);
// Creates the folder and its parents; new folders get `mode` (less the umask).
bool ForceDirectories(const std::string& path, unsigned mode = 0777);
[[nodiscard]] bool CreateDir(const std::string& path);
bool DeleteFile(const std::string& path); // unlinks a file or link; never a folder
// A small file (settings, desktop files) read whole; on Unreadable `content` is empty and errno
// tells why. Only a regular file of at most SmallFileLimit bytes is read: a FIFO, device, socket
// or folder (also behind a link) is Unreadable at once with ENotRegularFile, never waited for or
// read on and on, and a larger file with EFBIG.
inline constexpr size_t SmallFileLimit = 1024 * 1024;
enum class TReadResult { Read, Missing, Unreadable };
TReadResult ReadFileContent(const std::string& path, std::string& content);
bool RemoveDir(const std::string& path);
[[nodiscard]] bool RenameFile(const std::string& from, const std::string& to);
int64_t FileSize(const std::string& path);         // -1 when missing
uint64_t RegularFileSize(const std::string& path); // 0 when missing or not a regular file

std::string GetCurrentDir();
// The running program's own path (/proc/self/exe).
std::string ExecutablePath();

// The longest name the folder's file system takes, in bytes (255 where it cannot be asked).
size_t FolderNameMax(const std::string& folder);

// The process's umask, read without changing it.
unsigned ProcessUmask();

// The error a file that must be plain (not a FIFO, device or socket) gets; ErrnoText tells it.
constexpr int ENotRegularFile = -1000;

// errno's text for messages.
std::string ErrnoText(int error);

} // namespace platform
