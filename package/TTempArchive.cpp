// TTempArchive.cpp -- temporary archives that do not outlive their operation, even a killed one.
#include "package/TTempArchive.h"

#include "package/PackageOperations.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* ReservationExtension = ".tmp";

// The reservation file of a temporary name: the name with everything from the last point of
// its file name, or the extension "zip", replaced by ".tmp".
std::string ReservationOf(const std::string& path, const std::string& extension)
{
    return path.substr(0, path.size() - extension.size()) + ReservationExtension;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TTempArchive::TTempArchive(const std::string& extension)
{
    SweepStaleTempArchives();
    FPath = GetTempFile(extension);
    const std::string reservation = ReservationOf(FPath, extension);
    FLock = open(reservation.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (FLock >= 0 && flock(FLock, LOCK_EX | LOCK_NB) != 0) {
        close(FLock);
        FLock = -1;
    }
}

TTempArchive::~TTempArchive()
{
    Delete();
    if (FLock >= 0) {
        close(FLock); // releases the lock
    }
}

void TTempArchive::Delete() { platform::DeleteFile(FPath); }

void SweepStaleTempArchives()
{
    std::string folder;
    try {
        folder = platform::PrivateTempFolder();
    } catch (const std::exception&) {
        return; // the operation itself will report the folder
    }
    std::vector<std::string> names;
    std::vector<std::string> parts; // the crypto component's unfinished outputs, usually none
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 5 && name[0] == '.' && EndsWith(name, ".part")) {
                parts.push_back(std::move(name));
            } else {
                names.push_back(std::move(name));
            }
        }
        closedir(dir);
    }
    const std::unordered_set<std::string> present(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.size() < 5 || name[0] != '~' || !EndsWith(name, ReservationExtension)) {
            continue;
        }
        const int fd = open((folder + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds the reservation: whatever archive belongs to it was left behind.
            const std::string stem = name.substr(0, name.size() - 4);
            for (const std::string& archive : {stem + ".zip", stem + "zip"}) {
                if (present.count(archive) != 0) {
                    platform::DeleteFile(folder + archive);
                }
                const std::string partPrefix = "." + archive + ".";
                for (const std::string& other : parts) {
                    if (other.compare(0, partPrefix.size(), partPrefix) == 0 && EndsWith(other, ".part")) {
                        platform::DeleteFile(folder + other);
                    }
                }
            }
        }
        close(fd);
    }
}
