// Files.cpp -- POSIX file and folder services behind the engine's Windows-shaped calls.
#include "platform/Files.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

int AttrFromStat(const std::string& name, const struct stat& st)
{
    int attr = 0;
    if (S_ISDIR(st.st_mode)) {
        attr |= faDirectory;
    } else {
        attr |= faArchive;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        attr |= faReadOnly;
    }
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
        attr |= faHidden;
    }
    return attr;
}

bool Listed(int attr, int mask)
{
    constexpr int filtered = faHidden | faSysFile | faDirectory;
    return (attr & filtered & ~mask) == 0;
}

} // namespace

bool FileExists(const std::string& path)
{
    const TPathKind kind = PathKind(path);
    return kind == TPathKind::Missing ? PathExists(path) : kind != TPathKind::Directory; // a dangling link counts
}

bool DirectoryExists(const std::string& path) { return PathKind(path) == TPathKind::Directory; }

bool PathExists(const std::string& path) { return LinkStatus(path).has_value(); }

bool IsSymlink(const std::string& path)
{
    const std::optional<TFileStatus> status = LinkStatus(path);
    return status && status->Kind == TFileKind::SymbolicLink;
}

std::string RealPath(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
        return std::string();
    }
    std::string resolved = real;
    free(real);
    return resolved;
}

bool CreateSymlink(const std::string& target, const std::string& link)
{
    return symlink(target.c_str(), link.c_str()) == 0;
}

bool CreateDir(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool ForceDirectories(const std::string& path, unsigned mode)
{
    if (path.empty()) {
        return false;
    }
    std::string dir = ExcludeTrailingPathDelimiter(path);
    if (dir.empty() || DirectoryExists(dir)) {
        return true;
    }
    const std::string parent = ExtractFileDir(dir);
    if (!parent.empty() && parent != dir && !ForceDirectories(parent, mode)) {
        return false;
    }
    return mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0 || DirectoryExists(dir);
}

bool DeleteFile(const std::string& path)
{
    const std::optional<TFileStatus> status = LinkStatus(path);
    if (!status || status->Kind == TFileKind::Directory) {
        return false;
    }
    return unlink(path.c_str()) == 0;
}

bool RemoveDir(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

int FileGetAttr(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) {
        return -1;
    }
    return AttrFromStat(ExtractFileName(ExcludeTrailingPathDelimiter(path)), st);
}

// The permission bits that the attribute word asks for: read-only takes every write permission
// away, a clear read-only bit gives the owner write permission back.
static mode_t ModeForAttr(mode_t current, int attr)
{
    mode_t mode = current & 07777;
    if (attr & faReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    return mode;
}

bool FileSetAttr(const std::string& path, int attr)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    const mode_t mode = ModeForAttr(st.st_mode, attr);
    return mode == (st.st_mode & 07777) || chmod(path.c_str(), mode) == 0;
}

int64_t FileSize(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

uint64_t RegularFileSize(const std::string& path)
{
    const std::optional<TFileStatus> status = FileStatus(path);
    return status && status->Kind == TFileKind::Regular ? status->Size : 0;
}

uint32_t DosDateTimeFromUnix(time_t t)
{
    struct tm tmv;
    if (!localtime_r(&t, &tmv)) {
        return 0;
    }
    const int year = tmv.tm_year + 1900;
    if (year < 1980) {
        return (0u << 25) | (1u << 21) | (1u << 16); // 1 January 1980, 00:00:00
    }
    if (year > 2107) {
        return 0xFF9FBF7Du; // 31 December 2107, 23:59:58, the last DOS value
    }
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(tmv.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(tmv.tm_mday);
    const uint32_t time = (static_cast<uint32_t>(tmv.tm_hour) << 11) | (static_cast<uint32_t>(tmv.tm_min) << 5) |
                          static_cast<uint32_t>(tmv.tm_sec / 2);
    return (date << 16) | time;
}

time_t UnixFromDosDateTime(uint32_t dos)
{
    struct tm tmv = {};
    tmv.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
    tmv.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
    tmv.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
    tmv.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
    tmv.tm_min = static_cast<int>((dos >> 5) & 0x3F);
    tmv.tm_sec = static_cast<int>(dos & 0x1F) * 2;
    tmv.tm_isdst = -1;
    return mktime(&tmv);
}

bool FileGetDosDateTime(const std::string& path, uint32_t& dos)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    dos = DosDateTimeFromUnix(st.st_mtim.tv_sec);
    return true;
}

bool FileSetUnixTime(const std::string& path, time_t t)
{
    struct timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool FileSetDosDateTime(const std::string& path, uint32_t dos)
{
    const time_t t = UnixFromDosDateTime(dos);
    if (t == static_cast<time_t>(-1)) {
        return false;
    }
    return FileSetUnixTime(path, t);
}

bool FileSetDosDateTime(int handle, uint32_t dos)
{
    const time_t t = UnixFromDosDateTime(dos);
    if (t == static_cast<time_t>(-1)) {
        return false;
    }
    return FileSetLastWriteTime(handle, t);
}

bool FileSetLastWriteTime(int handle, time_t t)
{
    // The last-write time only, as the Windows call sets it: the access time stays.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    return futimens(handle, times) == 0;
}

bool FileSetAttr(int handle, int attr)
{
    struct stat st;
    if (fstat(handle, &st) != 0) {
        return false;
    }
    const mode_t mode = ModeForAttr(st.st_mode, attr);
    return mode == (st.st_mode & 07777) || fchmod(handle, mode) == 0;
}

struct TFolderListing::TImpl
{
    DIR* dir = nullptr;
};

TFolderListing::TFolderListing(const std::string& folder, int attrMask)
    : FImpl(std::make_unique<TImpl>()), FFolder(IncludeTrailingPathDelimiter(folder)), FMask(attrMask)
{
    FImpl->dir = opendir(FFolder.c_str());
    if (FImpl->dir) {
        Next();
    }
}

TFolderListing::~TFolderListing()
{
    if (FImpl->dir) {
        closedir(FImpl->dir);
    }
}

bool TFolderListing::Fill(const std::string& name)
{
    struct stat st;
    const std::string full = FFolder + name;
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) {
        return false;
    }
    const int attr = AttrFromStat(name, st);
    if (!Listed(attr, FMask)) {
        return false;
    }
    FCurrent.Name = name;
    FCurrent.Attr = attr;
    FCurrent.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    FCurrent.Time = DosDateTimeFromUnix(st.st_mtim.tv_sec);
    return true;
}

bool TFolderListing::Next()
{
    FValid = false;
    if (!FImpl->dir) {
        return false;
    }
    // "." and ".." come first, as Windows lists them.
    while (FDots < 2) {
        const std::string dots = FDots == 0 ? "." : "..";
        ++FDots;
        if (Fill(dots)) {
            FValid = true;
            return true;
        }
    }
    while (dirent* ent = readdir(FImpl->dir)) {
        const std::string name = ent->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (Fill(name)) {
            FValid = true;
            return true;
        }
    }
    return false;
}

std::string ExtractFilePath(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileDir(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string();
    }
    if (slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

std::string ExtractFileExt(std::string_view path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::string();
    }
    return std::string(path.substr(dot));
}

std::string IncludeTrailingPathDelimiter(std::string_view path)
{
    std::string out(path);
    if (out.empty() || out.back() != '/') {
        out.push_back('/');
    }
    return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path)
{
    std::string out(path);
    if (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

void ToForwardSlashes(std::string& path) { std::replace(path.begin(), path.end(), '\\', '/'); }

std::string GetCurrentDir()
{
    std::vector<char> buf(PATH_MAX + 1);
    if (!getcwd(buf.data(), buf.size())) {
        return std::string();
    }
    return std::string(buf.data());
}

std::string ExpandFileName(std::string_view path)
{
    if (!path.empty() && path[0] == '/') {
        return std::string(path);
    }
    return IncludeTrailingPathDelimiter(GetCurrentDir()) + std::string(path);
}

std::string ExecutablePath()
{
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) {
        return std::string();
    }
    return std::string(buf.data(), static_cast<size_t>(n));
}

size_t FolderNameMax(const std::string& folder)
{
    const long max = pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<size_t>(max) : 255;
}

unsigned ProcessUmask()
{
    // /proc tells it without the umask(2) round trip, which another thread could see half done.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return mask;
        }
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string ErrnoText(int error)
{
    // The program's own words, the same in the window and on the command line whatever the
    // locale: the C library's texts are English unless its translations and LC_MESSAGES agree.
    static const struct
    {
        int Error;
        const char* Text;
    } texts[] = {
        {ENotRegularFile,                  "er ikke en vanlig fil"},
        {          EPERM,            "Operasjonen er ikke tillatt"},
        {         ENOENT,         "Filen eller mappen finnes ikke"},
        {            EIO,                            "Inn/ut-feil"},
        {          ENXIO,     "Enheten eller adressen finnes ikke"},
        {          EBADF,                   "Ugyldig filreferanse"},
        {         EAGAIN, "Ressursen er midlertidig utilgjengelig"},
        {         ENOMEM,                         "Ikke nok minne"},
        {         EACCES,                          "Ingen tilgang"},
        {          EBUSY,     "Enheten eller ressursen er opptatt"},
        {         EEXIST,            "Filen finnes fra f\xC3\xB8r"},
        {          EXDEV,                   "Lenke mellom enheter"},
        {         ENODEV,                    "Enheten finnes ikke"},
        {        ENOTDIR,                       "Er ikke en mappe"},
        {         EISDIR,                            "Er en mappe"},
        {         EINVAL,                       "Ugyldig argument"},
        {         ENFILE, "For mange \xC3\xA5pne filer i systemet"},
        {         EMFILE,            "For mange \xC3\xA5pne filer"},
        {        ETXTBSY,                  "Tekstfilen er opptatt"},
        {          EFBIG,                      "Filen er for stor"},
        {         ENOSPC,       "Ikke mer plass p\xC3\xA5 enheten"},
        {         ESPIPE,                  "Ugyldig s\xC3\xB8king"},
        {          EROFS,         "Filsystemet er skrivebeskyttet"},
        {         EMLINK,                       "For mange lenker"},
        {          EPIPE,                  "R\xC3\xB8ret er brutt"},
        {   ENAMETOOLONG,                 "Filnavnet er for langt"},
        {      ENOTEMPTY,                     "Mappen er ikke tom"},
        {          ELOOP,  "For mange niv\xC3\xA5"
  "er av symbolske lenker"               },
        {      EOVERFLOW,      "Verdien er for stor for datatypen"},
        {        ENOTSUP,        "Operasjonen st\xC3\xB8ttes ikke"},
        {      ETIMEDOUT,                            "Tidsavbrudd"},
        {         ESTALE,                  "Utdatert filreferanse"},
        {         EDQUOT,                "Diskkvoten er brukt opp"},
        {          EINTR,                     "Avbrutt systemkall"},
    };
    for (const auto& text : texts) {
        if (text.Error == error) {
            return text.Text;
        }
    }
    return "Systemfeil " + std::to_string(error);
}

TReadResult ReadFileContent(const std::string& path, std::string& content)
{
    content.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the kind is checked before any read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? TReadResult::Missing : TReadResult::Unreadable;
    }
    const auto fail = [&](int error) {
        close(fd);
        content.clear();
        errno = error;
        return TReadResult::Unreadable;
    };
    const std::optional<TFileStatus> status = FileStatus(fd);
    if (!status) {
        return fail(errno);
    }
    if (status->Kind != TFileKind::Regular) {
        return fail(ENotRegularFile);
    }
    if (status->Size > SmallFileLimit) {
        return fail(EFBIG);
    }
    // A file that grows while it is read is cut off at the limit, and refused all the same.
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(errno);
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
        if (content.size() > SmallFileLimit) {
            return fail(EFBIG);
        }
    }
    close(fd);
    return TReadResult::Read;
}

} // namespace platform
