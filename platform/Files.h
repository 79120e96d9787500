// Files.h -- file and folder queries, the DOS attribute word, file times and path parts.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The DOS attribute word, derived from POSIX as Windows reports it.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

constexpr char PathDelim = '/';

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
// -1 when nothing is there.
int FileGetAttr(const std::string& path);
// Read-only removes every write permission; a clear read-only bit gives the owner write
// permission back; the other bits change nothing.
bool FileSetAttr(const std::string& path, int attr);
int64_t FileSize(const std::string& path);         // -1 when missing
uint64_t RegularFileSize(const std::string& path); // 0 when missing or not a regular file

// DOS date-time: date in the high 16 bits, time in the low 16, local time, 2-second steps.
uint32_t DosDateTimeFromUnix(time_t t);
// A DOS value that is not a real date (month 0, day 31 February) is normalised by mktime.
time_t UnixFromDosDateTime(uint32_t dos);
// Last-write time as DOS date-time; false when the file is missing.
bool FileGetDosDateTime(const std::string& path, uint32_t& dos);
bool FileSetDosDateTime(const std::string& path, uint32_t dos);
bool FileSetUnixTime(const std::string& path, time_t t);
// The same for a file that is open: the name is not looked up again, so a link put in its place
// meanwhile is not followed. Only the last-write time changes; the access time stays.
bool FileSetDosDateTime(int handle, uint32_t dos);
// The same with the time already converted (UnixFromDosDateTime reads the time zone each call).
bool FileSetLastWriteTime(int handle, time_t t);
bool FileSetAttr(int handle, int attr);

// One entry of a folder listing.
struct TDirEntry
{
    std::string Name;
    int Attr = 0;
    int64_t Size = 0;
    uint32_t Time = 0; // DOS date-time of the last write
};

// A folder listing with an attribute mask: an entry is listed only when each of its hidden,
// system and folder bits is also in the mask. "." and ".." are listed first, as folders.
class TFolderListing
{
public:
    TFolderListing(const std::string& folder, int attrMask);
    ~TFolderListing();
    TFolderListing(const TFolderListing&) = delete;
    TFolderListing& operator=(const TFolderListing&) = delete;

    bool Valid() const { return FValid; } // standing on an entry
    const TDirEntry& Current() const { return FCurrent; }
    bool Next();

private:
    bool Fill(const std::string& name);
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    std::string FFolder;
    int FMask;
    int FDots = 0;
    bool FValid = false;
    TDirEntry FCurrent;
};

// Path parts with '/' as the only delimiter.
std::string ExtractFilePath(std::string_view path); // folder with its final '/', or empty
std::string ExtractFileName(std::string_view path);
std::string ExtractFileDir(std::string_view path); // folder without its final '/' (kept for "/")
std::string ExtractFileExt(std::string_view path); // ".txt", or empty
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
std::string ExpandFileName(std::string_view path); // absolute, without resolving links
// Separator conversion in place, for names that pass between archives and local paths.
void ToForwardSlashes(std::string& path); // every backslash becomes '/'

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
