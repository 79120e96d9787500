// Files.cpp -- POSIX file and folder services behind the engine's Windows-shaped calls.
#include "platform/Files.h"

#include "platform/FileStatus.h"
#include "platform/PathParts.h"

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

// PathKind follows links and calls a dangling one Missing, so PathExists, which looks at the name
// itself, has to tell a broken link from nothing at all. FIFOs, devices and sockets count as
// files; a link to a folder does not.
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
    // Given a null buffer, realpath allocates the result itself, so it is copied and then freed
    // here.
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

// Makes one level only, and fails when the name is taken, even by a folder; ForceDirectories
// accepts both cases.
bool CreateDir(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

// Works from the deepest folder upwards until one exists, then makes the missing ones on the way
// back. For /a/b/c with only /a present it recurses to /a, makes /a/b and then /a/b/c. Folders
// already made stay when a later one fails.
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
    // An empty parent means a single relative name, and a parent equal to dir means there is
    // nothing further up; without these tests the recursion would fail or not end.
    if (!parent.empty() && parent != dir && !ForceDirectories(parent, mode)) {
        return false;
    }
    // Another process may make the folder between the check above and mkdir, which then fails; a
    // folder being there now is still success.
    return mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0 || DirectoryExists(dir);
}

bool DeleteFile(const std::string& path)
{
    // The name's own status is used, so a link to a folder is unlinked as a link and the folder
    // behind it stays.
    const std::optional<TFileStatus> status = LinkStatus(path);
    if (!status || status->Kind == TFileKind::Directory) {
        return false;
    }
    return unlink(path.c_str()) == 0;
}

// rmdir takes only an empty folder, and refuses a link to one.
bool RemoveDir(const std::string& path) { return rmdir(path.c_str()) == 0; }

// An existing file at the new name is replaced without a question, and a move to another file
// system fails with EXDEV.
bool RenameFile(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

// Links are followed, and a folder answers with whatever size its file system reports, where
// RegularFileSize gives 0.
int64_t FileSize(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

// An empty file also gives 0, so the result cannot tell whether the file is there.
uint64_t RegularFileSize(const std::string& path)
{
    const std::optional<TFileStatus> status = FileStatus(path);
    return status && status->Kind == TFileKind::Regular ? status->Size : 0;
}

std::string GetCurrentDir()
{
    std::vector<char> buf(PATH_MAX + 1);
    if (!getcwd(buf.data(), buf.size())) {
        return std::string();
    }
    return std::string(buf.data());
}

std::string ExecutablePath()
{
    std::vector<char> buf(PATH_MAX + 1);
    // readlink writes no terminating zero, so the string is built from the returned length. On
    // Linux the link text ends in " (deleted)" once the running file has been unlinked.
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) {
        return std::string();
    }
    return std::string(buf.data(), static_cast<size_t>(n));
}

size_t FolderNameMax(const std::string& folder)
{
    const long max = pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf answers -1 both on an error and where there is no fixed limit; 255 stands in for
    // both.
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
            // The blank in the format matches the tab that /proc writes, and %o reads the digits
            // as octal: 0022 becomes 18, the value of 022.
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return mask;
        }
    }
    // umask(2) can only tell the old mask by setting a new one, so the mask is 0 until the next
    // call puts it back. This is reached only when /proc gave no answer.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// ENotRegularFile can share the table because it is negative and errno values are positive. A hex
// escape swallows every hex digit after it, so a text whose next letter is a to f must be split
// into two literals, as the ELOOP one is.
std::string ErrnoText(int error)
{
    // The program's own words, the same in the window and on the command line whatever the
    // locale: the C library's texts are English unless its translations and LC_MESSAGES agree.
    static const struct
    {
        int Error;
        const char* Text;
    } texts[] = {
        {ENotRegularFile, "er ikke en vanlig fil"},
        {EPERM, "Operasjonen er ikke tillatt"},
        {ENOENT, "Filen eller mappen finnes ikke"},
        {EIO, "Inn/ut-feil"},
        {ENXIO, "Enheten eller adressen finnes ikke"},
        {EBADF, "Ugyldig filreferanse"},
        {EAGAIN, "Ressursen er midlertidig utilgjengelig"},
        {ENOMEM, "Ikke nok minne"},
        {EACCES, "Ingen tilgang"},
        {EBUSY, "Enheten eller ressursen er opptatt"},
        {EEXIST, "Filen finnes fra f\xC3\xB8r"},
        {EXDEV, "Lenke mellom enheter"},
        {ENODEV, "Enheten finnes ikke"},
        {ENOTDIR, "Er ikke en mappe"},
        {EISDIR, "Er en mappe"},
        {EINVAL, "Ugyldig argument"},
        {ENFILE, "For mange \xC3\xA5pne filer i systemet"},
        {EMFILE, "For mange \xC3\xA5pne filer"},
        {ETXTBSY, "Tekstfilen er opptatt"},
        {EFBIG, "Filen er for stor"},
        {ENOSPC, "Ikke mer plass p\xC3\xA5 enheten"},
        {ESPIPE, "Ugyldig s\xC3\xB8king"},
        {EROFS, "Filsystemet er skrivebeskyttet"},
        {EMLINK, "For mange lenker"},
        {EPIPE, "R\xC3\xB8ret er brutt"},
        {ENAMETOOLONG, "Filnavnet er for langt"},
        {ENOTEMPTY, "Mappen er ikke tom"},
        {ELOOP, "For mange niv\xC3\xA5"
                "er av symbolske lenker"},
        {EOVERFLOW, "Verdien er for stor for datatypen"},
        {ENOTSUP, "Operasjonen st\xC3\xB8ttes ikke"},
        {ETIMEDOUT, "Tidsavbrudd"},
        {ESTALE, "Utdatert filreferanse"},
        {EDQUOT, "Diskkvoten er brukt opp"},
        {EINTR, "Avbrutt systemkall"},
    };
    for (const auto& text : texts) {
        if (text.Error == error) {
            return text.Text;
        }
    }
    // A code without a text still shows its number: 25 gives "Systemfeil 25".
    return "Systemfeil " + std::to_string(error);
}

// Opens first and then judges the open descriptor, so the kind, the size and the bytes all belong
// to one file even if the name changes hands meanwhile.
TReadResult ReadFileContent(const std::string& path, std::string& content)
{
    content.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the kind is checked before any read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT counts as Missing, which includes a dangling link. Any other failure, such
        // as a file in place of a folder on the path, is Unreadable with open's errno.
        return errno == ENOENT ? TReadResult::Missing : TReadResult::Unreadable;
    }
    // The error comes in by value and errno is set last, because close may overwrite it. Content
    // read so far is dropped, so callers do not see half a file.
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
    // Opening a folder for reading succeeds, so folders are turned away here along with FIFOs and
    // devices.
    if (status->Kind != TFileKind::Regular) {
        return fail(ENotRegularFile);
    }
    // Refuses a large file before reading any of it. The reported size is not the last word: files
    // in /proc report 0 and still have content, so the loop checks again.
    if (status->Size > SmallFileLimit) {
        return fail(EFBIG);
    }
    // A file that grows while it is read is cut off at the limit, and refused all the same.
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal that interrupts read before any byte arrived is no error; the read is simply
        // repeated.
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
        // Exactly 1048576 bytes are accepted and one more is refused. As the test follows each
        // block, content exceeds the limit by at most one buffer, 16384 bytes.
        if (content.size() > SmallFileLimit) {
            return fail(EFBIG);
        }
    }
    close(fd);
    return TReadResult::Read;
}

} // namespace platform
