// TTempArchive.cpp -- temporary archives that do not outlive their operation, even a killed one.
#include "package/TTempArchive.h"

#include "package/PackageOperations.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* ReservationExtension = ".tmp";
// A run locks its reservation right after creating it; one unlocked for this long is a dead run's.
constexpr time_t StaleReservationSeconds = 5;

// The reservation file of a temporary name: the name with everything from the last point of
// its file name, or the extension "zip", replaced by ".tmp".
std::string ReservationOf(const std::string& path, const std::string& extension)
{
    return path.substr(0, path.size() - extension.size()) + ReservationExtension;
}

// A reservation file opened for reading and writing: never through a link, never blocking on
// something that is not a plain file; -1 otherwise.
int OpenReservation(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string StemOf(const std::string& reservationName) { return reservationName.substr(0, reservationName.size() - 4); }

// Removes the work files of reservation `stem` that the reservation's noted folders still hold.
void SweepWorkFiles(int reservation, const std::string& stem)
{
    char text[8192];
    const ssize_t n = pread(reservation, text, sizeof text, 0);
    if (n <= 0) {
        return;
    }
    const std::string prefix = ".larkot" + stem + "-";
    size_t begin = 0;
    const std::string folders(text, static_cast<size_t>(n));
    while (begin < folders.size()) {
        size_t end = folders.find('\n', begin);
        if (end == std::string::npos) {
            break; // a line that was cut off is no path
        }
        const std::string folder = folders.substr(begin, end - begin);
        begin = end + 1;
        const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) {
            continue;
        }
        if (DIR* dir = fdopendir(dup(dirFd))) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                struct stat st;
                if (name.starts_with(prefix) && name.ends_with(".part") &&
                    fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                    st.st_uid == geteuid()) {
                    unlinkat(dirFd, name.c_str(), 0);
                }
            }
            closedir(dir);
        }
        close(dirFd);
    }
    if (ftruncate(reservation, 0) != 0) {
        // the folders are looked at again next time; nothing of ours is left there
    }
}

// Deletes in one private temporary folder what the operations of ended processes left there.
void SweepFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::vector<std::string> parts; // the crypto component's unfinished outputs, usually none
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 5 && name[0] == '.' && name.ends_with(".part")) {
                parts.push_back(std::move(name));
            } else {
                names.push_back(std::move(name));
            }
        }
        closedir(dir);
    }
    const std::unordered_set<std::string> present(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.size() < 5 || name[0] != '~' || !name.ends_with(ReservationExtension)) {
            continue;
        }
        const int fd = OpenReservation(folder + name);
        if (fd < 0) {
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds the reservation: whatever archive belongs to it was left behind.
            struct stat st;
            const bool old = fstat(fd, &st) == 0 && st.st_mtime + StaleReservationSeconds <= time(nullptr);
            const std::string stem = StemOf(name);
            SweepWorkFiles(fd, stem);
            for (const std::string& archive : {stem + ".zip", stem + "zip"}) {
                if (present.count(archive) != 0) {
                    platform::DeleteFile(folder + archive);
                }
                const std::string partPrefix = "." + archive + ".";
                for (const std::string& other : parts) {
                    if (other.starts_with(partPrefix) && other.ends_with(".part")) {
                        platform::DeleteFile(folder + other);
                    }
                }
            }
            // The reservation goes too, unless it is so new that its run may not have locked it yet.
            if (old) {
                platform::DeleteFile(folder + name);
            }
        }
        close(fd);
    }
}

} // namespace

TTempArchive::TTempArchive(const std::string& extension, uint64_t room)
{
    SweepStaleTempArchives();
    FPath = GetTempFile(extension, room);
    FReservation = ReservationOf(FPath, extension);
    FLock = OpenReservation(FReservation);
    if (FLock >= 0 && flock(FLock, LOCK_EX | LOCK_NB) != 0) {
        close(FLock);
        FLock = -1;
    }
}

void TTempArchive::CreatePrivate()
{
    const int fd = open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
    }
}

void TTempArchive::RecordWorkFolder(const std::string& folder)
{
    if (FLock >= 0 && folder.find('\n') == std::string::npos) {
        const std::string line = folder + "\n";
        if (pwrite(FLock, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
            // without the note a killed run's work files wait for the user; nothing else changes
        }
    }
}

std::string TTempArchive::WorkFilePrefix() const
{
    return ".larkot" + StemOf(platform::ExtractFileName(FReservation)) + "-";
}

TTempArchive::~TTempArchive()
{
    Delete();
    if (FLock >= 0) {
        // The operation's work files are gone by now: the note goes, then the reservation itself,
        // while it is still locked (a sweep that opened it meanwhile finds it empty).
        if (ftruncate(FLock, 0) != 0) {
            // the next sweep finds nothing of ours in the noted folders
        }
        platform::DeleteFile(FReservation);
        close(FLock); // releases the lock
    }
    // A run that ends leaves nothing of its own: a fresh folder made for it goes once it is empty.
    platform::ReleasePrivateTempFolder(platform::ExtractFileDir(FPath));
}

void TTempArchive::Delete() { platform::DeleteFile(FPath); }

void SweepStaleTempArchives()
{
    for (const std::string& folder : platform::PrivateTempFolders()) {
        SweepFolder(folder);
        platform::ReleasePrivateTempFolder(folder);
    }
}
