// Reservation.cpp -- flock on a reservation file, the note of the work folder, the sweep.
#include "platform/Reservation.h"

#include "platform/DirectoryHandle.h"
#include "platform/Exception.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/WorkFileNames.h"

#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_set>

namespace platform {

namespace {

// A run locks its reservation right after creating it; one unlocked for this long is a dead run's.
constexpr time_t StaleReservationSeconds = 5;

// A reservation file opened for reading and writing: never through a link, never blocking on
// something that is not a plain file; -1 otherwise.
int OpenReservation(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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

void ClearNote(int fd)
{
    if (ftruncate(fd, 0) != 0) {
        // the noted folder is looked at again next time; nothing of the run's is left there
    }
}

// A folder held open, or none when it cannot be opened.
std::unique_ptr<TDirectoryHandle> OpenFolder(const std::string& folder)
{
    try {
        return std::make_unique<TDirectoryHandle>(folder);
    } catch (const Exception&) {
        return nullptr;
    }
}

// Removes the work files under `prefix` that the reservation's noted folders still hold.
void SweepWorkFiles(int reservation, const std::string& prefix)
{
    char text[8192];
    const ssize_t n = pread(reservation, text, sizeof text, 0);
    if (n <= 0) {
        return;
    }
    size_t begin = 0;
    const std::string folders(text, static_cast<size_t>(n));
    while (begin < folders.size()) {
        const size_t end = folders.find('\n', begin);
        if (end == std::string::npos) {
            break; // a line that was cut off is no path
        }
        const std::string folder = folders.substr(begin, end - begin);
        begin = end + 1;
        const std::unique_ptr<TDirectoryHandle> dir = folder.empty() ? nullptr : OpenFolder(folder);
        if (!dir) {
            continue;
        }
        for (const std::string& name : dir->Names()) {
            if (!IsWorkFileName(name, prefix)) {
                continue;
            }
            const std::optional<TFileStatus> status = dir->Status(name);
            if (status && status->Kind == TFileKind::Regular && status->Owner == EffectiveUser()) {
                dir->Unlink(name);
            }
        }
    }
    ClearNote(reservation);
}

// The names in the folder, none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder)
{
    const std::unique_ptr<TDirectoryHandle> dir = OpenFolder(folder);
    return dir ? dir->Names() : std::vector<std::string>();
}

} // namespace

TReservation::TReservation(std::string path) : FPath(std::move(path))
{
    FLock = OpenReservation(FPath);
    if (FLock >= 0 && !LockNow(FLock)) {
        close(FLock);
        FLock = -1;
    }
}

TReservation::~TReservation()
{
    if (FLock >= 0) {
        ClearNote(FLock);
        DeleteFile(FPath);
        close(FLock); // releases the lock
    }
}

void TReservation::RecordWorkFolder(const std::string& folder)
{
    if (FLock >= 0 && folder.find('\n') == std::string::npos) {
        const std::string line = folder + "\n";
        if (pwrite(FLock, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
            // without the note a killed run's work files wait for the user; nothing else changes
        }
    }
}

std::string TReservation::WorkFilePrefix() const { return OperationWorkPrefix(ReservationTag(ExtractFileName(FPath))); }

void SweepReservations(const std::string& folder, const TReservationRule& rule)
{
    std::vector<std::string> names;
    std::vector<std::string> parts; // replacements' unfinished work files, usually none
    for (std::string& name : NamesIn(folder)) {
        (IsHiddenWorkFileName(name) ? parts : names).push_back(std::move(name));
    }
    const std::unordered_set<std::string> present(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!rule.IsReservation(name)) {
            continue;
        }
        const int fd = OpenReservation(folder + name);
        if (fd < 0) {
            continue;
        }
        if (LockNow(fd)) {
            // Nobody holds the reservation: whatever belongs to it was left behind.
            const std::optional<TFileStatus> status = FileStatus(fd);
            const bool old = status && status->LastWrite + StaleReservationSeconds <= time(nullptr);
            const std::string tag = ReservationTag(name);
            SweepWorkFiles(fd, OperationWorkPrefix(tag));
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
            // The reservation goes too, unless it is so new that its run may not have locked it yet.
            if (old) {
                DeleteFile(folder + name);
            }
        }
        close(fd);
    }
}

} // namespace platform
