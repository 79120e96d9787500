// Reservation.cpp -- flock on a reservation file, the note of the work folder, the sweep.
#include "platform/Reservation.h"

#include "platform/DirectoryHandle.h"
#include "platform/Exception.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/UniqueNames.h"
#include "platform/WorkFileNames.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace platform {

namespace {

// The note's first line: this word, the folder's device and inode and the length of its path,
// which follows on its own and ends with a line feed. The length lets the path hold any byte.
constexpr std::string_view NoteWord = "folder";

// The hidden name a reservation has before it is linked to its own, where no nameless file can
// be made: ".reserving.<digits>.part". Its run holds it for a moment; one this old was a killed
// run's (a sweep never locks a younger one, which may not be locked yet).
constexpr std::string_view ReservingPrefix = ".reserving.";
constexpr time_t AbandonedReservingSeconds = 60;

// A file opened for reading and writing: never through a link, never blocking on something that
// is not a plain file; -1 otherwise.
int OpenPlainFile(int folder, const std::string& name)
{
    const int fd = openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const std::optional<TFileStatus> status = FileStatus(fd);
        if (!status || status->Kind != TFileKind::Regular) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

bool LockNow(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in the folder is still the file open as `fd`: only then may a sweep that holds
// its lock remove the name (a run's new reservation may have taken a name that went meanwhile).
bool NameIsFile(int folder, const std::string& name, int fd)
{
    struct stat named;
    struct stat opened;
    return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
           SameFile(named, opened);
}

void ClearNote(int fd)
{
    if (ftruncate(fd, 0) != 0) {
        // the noted folder is looked at again next time; nothing of the run's is left there
    }
}

// What a reservation notes: the folder of its work files.
struct TNote
{
    bool Identified = false; // device and inode are known (a note of an earlier version has none)
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Path;
};

std::string NoteText(const struct stat& folder, const std::string& path)
{
    return std::string(NoteWord) + " " + std::to_string(folder.st_dev) + " " + std::to_string(folder.st_ino) + " " +
           std::to_string(path.size()) + "\n" + path + "\n";
}

bool ParseNumber(const std::string& text, size_t& pos, unsigned long long& value)
{
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str() + pos, &end, 10);
    if (errno != 0) {
        return false;
    }
    pos = static_cast<size_t>(end - text.c_str());
    return true;
}

// The note as written; none when it is empty or was cut off. An earlier version noted the bare
// path on one line, which serves when it is absolute.
std::optional<TNote> ParseNote(const std::string& text)
{
    TNote note;
    const std::string word = std::string(NoteWord) + " ";
    if (!text.starts_with(word)) {
        const size_t end = text.find('\n');
        if (end == std::string::npos || end + 1 != text.size() || !text.starts_with('/')) {
            return std::nullopt;
        }
        note.Path = text.substr(0, end);
        return note;
    }
    size_t pos = word.size();
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned long long length = 0;
    if (!ParseNumber(text, pos, device) || pos >= text.size() || text[pos++] != ' ' || !ParseNumber(text, pos, inode) ||
        pos >= text.size() || text[pos++] != ' ' || !ParseNumber(text, pos, length) || pos >= text.size() ||
        text[pos++] != '\n' || text.size() - pos != length + 1 || text.back() != '\n') {
        return std::nullopt;
    }
    note.Identified = true;
    note.Device = static_cast<dev_t>(device);
    note.Inode = static_cast<ino_t>(inode);
    note.Path = text.substr(pos, static_cast<size_t>(length));
    return note;
}

// The whole note; empty when there is none.
std::string ReadNote(int reservation)
{
    std::string text;
    char buffer[8192];
    for (off_t at = 0;;) {
        const ssize_t n = pread(reservation, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || text.size() > (1u << 20)) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

bool IsNotedFolder(int fd, const TNote& note)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
           (!note.Identified || (st.st_dev == note.Device && st.st_ino == note.Inode));
}

// The noted folder held open: at its noted path, or under another name in the folder above it
// (renamed after the run ended); -1 when it is in neither place.
int OpenNotedFolder(const TNote& note)
{
    if (note.Path.empty() || note.Path.front() != '/') {
        return -1;
    }
    const int atPath = open(note.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (atPath >= 0) {
        if (IsNotedFolder(atPath, note)) {
            return atPath;
        }
        close(atPath);
    }
    if (!note.Identified || note.Path == "/") {
        return -1;
    }
    const std::string above = ExtractFileDir(note.Path);
    const int parent = open(above.empty() ? "/" : above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        return -1;
    }
    int found = -1;
    for (const TListedName& entry : ListFolder(parent)) {
        if (entry.Inode != note.Inode) {
            continue;
        }
        const int fd = openat(parent, entry.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && IsNotedFolder(fd, note)) {
            found = fd;
            break;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    close(parent);
    return found;
}

// Removes the user's own plain files under `prefix` in the folder.
void RemoveWorkFiles(int folder, const std::string& prefix)
{
    for (const TListedName& entry : ListFolder(folder)) {
        if (!IsWorkFileName(entry.Name, prefix)) {
            continue;
        }
        struct stat st;
        if (fstatat(folder, entry.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == EffectiveUser()) {
            unlinkat(folder, entry.Name.c_str(), 0);
        }
    }
}

// Acts on the reservation's note: the work files under `prefix` in the noted folder are removed.
// False when the note names a folder that cannot be found now; true when it was acted on or
// there is nothing that could ever be acted on.
bool ActOnNote(int reservation, const std::string& prefix)
{
    const std::optional<TNote> note = ParseNote(ReadNote(reservation));
    if (!note) {
        return true; // empty: the run had made no work files yet, or had removed them
    }
    const int folder = OpenNotedFolder(*note);
    if (folder < 0) {
        return !note->Identified; // only a note of an earlier version is given up
    }
    RemoveWorkFiles(folder, prefix);
    close(folder);
    ClearNote(reservation);
    return true;
}

// The folder's absolute path as the system knows it for the open folder `fd`, links resolved;
// `given` made absolute where /proc cannot say.
std::string AbsolutePathOf(int fd, const std::string& given)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t n = readlink(self.c_str(), path.data(), path.size());
        if (n < 0) {
            break;
        }
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            // A folder removed while it is open reads so; its old path is no place to look.
            if (path.starts_with('/') && !path.ends_with(" (deleted)")) {
                return path;
            }
            break;
        }
        path.resize(path.size() * 2);
    }
    return ExpandFileName(given.empty() ? "." : given);
}

// A nameless file in the folder, or -1 with errno.
int CreateNameless(int folder)
{
    const char* off = std::getenv("LARKOT_NO_TMPFILE");
    if (off && std::string(off) == "1") {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd;
    do {
        fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool LinkNameless(int fd, int folder, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    return errno == ENOENT && linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

[[noreturn]] void CannotReserve(const std::string& folder, int error)
{
    throw Exception("Cannot create a temporary file in \"" + folder + "\". " + ErrnoText(error));
}

} // namespace

std::unique_ptr<TReservation> TReservation::Create(const std::string& folder, int attempts,
                                                   const std::function<std::string(int attempt)>& nameFor)
{
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        const int error = errno;
        if (error == ENOENT) {
            errno = ENOENT;
            return nullptr;
        }
        CannotReserve(folder, error);
    }
    // The file is locked first; only then does it get a name any other run can see.
    std::string hidden;
    int fd = CreateNameless(dir);
    if (fd < 0) {
        fd = CreateUnderFreshName(
            100, [&](int) { return hidden = std::string(ReservingPrefix) + UniqueDigits(12) + WorkFileSuffix; },
            [&](const std::string& fresh) {
                return openat(dir, fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            });
    }
    // Nothing else locks a new file: a sweep leaves a hidden one alone while it is young.
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
            unlinkat(dir, hidden.c_str(), 0);
        }
        close(dir);
        if (error == ENOENT) {
            errno = ENOENT;
            return nullptr; // the folder went meanwhile
        }
        CannotReserve(folder, error);
    }
    std::string name;
    const int linked = CreateUnderFreshName(
        attempts, [&](int attempt) { return name = nameFor(attempt); },
        [&](const std::string& fresh) {
            const bool done =
                hidden.empty() ? LinkNameless(fd, dir, fresh) : linkat(dir, hidden.c_str(), dir, fresh.c_str(), 0) == 0;
            return done ? 0 : -1;
        });
    const int error = errno;
    if (!hidden.empty()) {
        unlinkat(dir, hidden.c_str(), 0);
    }
    close(dir);
    if (linked < 0) {
        close(fd);
        if (error == ENOENT) {
            errno = ENOENT;
            return nullptr;
        }
        if (error == EEXIST) {
            throw Exception("Cannot find a free temporary name in \"" + folder + "\".");
        }
        CannotReserve(folder, error);
    }
    return std::unique_ptr<TReservation>(new TReservation(folder + name, fd));
}

TReservation::~TReservation()
{
    ClearNote(FLock);
    DeleteFile(FPath);
    close(FLock); // releases the lock
}

void TReservation::RecordWorkFolder(const TDirectoryHandle& folder)
{
    struct stat st;
    if (fstat(folder.Handle(), &st) != 0) {
        throw Exception("Cannot note the folder \"" + folder.Path() + "\" in \"" + FPath + "\". " + ErrnoText(errno));
    }
    const std::string note = NoteText(st, AbsolutePathOf(folder.Handle(), folder.Path()));
    if (ftruncate(FLock, 0) != 0 || pwrite(FLock, note.data(), note.size(), 0) != static_cast<ssize_t>(note.size())) {
        const int error = errno == 0 ? ENOSPC : errno;
        ClearNote(FLock);
        throw Exception("Cannot note the folder \"" + folder.Path() + "\" in \"" + FPath + "\". " + ErrnoText(error));
    }
}

std::string TReservation::WorkFilePrefix() const { return OperationWorkPrefix(ReservationTag(ExtractFileName(FPath))); }

void SweepReservations(const std::string& folder, const TReservationRule& rule)
{
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return;
    }
    std::vector<std::string> names;
    std::vector<std::string> parts; // replacements' unfinished work files, usually none
    for (TListedName& entry : ListFolder(dir)) {
        (IsHiddenWorkFileName(entry.Name) ? parts : names).push_back(std::move(entry.Name));
    }
    const std::unordered_set<std::string> present(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!rule.IsReservation(name)) {
            continue;
        }
        const int fd = OpenPlainFile(dir, name);
        if (fd < 0) {
            continue;
        }
        // A reservation is locked before its name appears: one that nobody holds belongs to a run
        // that has ended, and whatever belongs to it was left behind. The checks are made under
        // the lock, which the sweep keeps until it is done.
        if (LockNow(fd) && NameIsFile(dir, name, fd)) {
            const std::string tag = ReservationTag(name);
            for (const std::string& reserved : rule.ReservedNames(tag)) {
                if (present.count(reserved) != 0) {
                    DeleteFile(folder + reserved);
                }
                const std::string partPrefix = ReplacementWorkPrefix(reserved);
                for (const std::string& other : parts) {
                    if (IsWorkFileName(other, partPrefix)) {
                        DeleteFile(folder + other);
                    }
                }
            }
            if (ActOnNote(fd, OperationWorkPrefix(tag))) {
                unlinkat(dir, name.c_str(), 0);
            }
        }
        close(fd);
    }
    // A run that was killed while its reservation had only the hidden name.
    for (const std::string& part : parts) {
        if (!IsWorkFileName(part, ReservingPrefix)) {
            continue;
        }
        const int fd = OpenPlainFile(dir, part);
        const std::optional<TFileStatus> status = fd >= 0 ? FileStatus(fd) : std::nullopt;
        const bool old = status && status->LastWrite + AbandonedReservingSeconds <= time(nullptr);
        if (old && LockNow(fd) && NameIsFile(dir, part, fd)) {
            unlinkat(dir, part.c_str(), 0);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    close(dir);
}

} // namespace platform
