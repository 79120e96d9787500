// FolderAccess.cpp -- the write-access probe.
#include "package/FolderAccess.h"

#include "platform/DirectoryHandle.h"
#include "platform/Files.h"
#include "platform/NewFile.h"
#include "platform/UniqueNames.h"

#include <cerrno>
#include <string_view>

namespace {

constexpr std::string_view ProbeLine = "Skrivetilgang?\r\n";

// A descriptor of a new file, or -1. O_EXCL also refuses a link standing at the name, so the
// probe never writes through one and never touches a file that was there before.
int CreateProbe(const std::string& path) { return platform::CreateNewFile(path, 0666); }

} // namespace

bool WriteAccessToFolder(const std::string& folder)
{
    std::string path = folder + "/asdf.asdf";
    int fd = CreateProbe(path);
    if (fd < 0 && errno == EEXIST) {
        // Someone's own asdf.asdf (or anything else by that name) stays as it is.
        fd = platform::CreateUnderFreshName(
            100, [&](int) { return path = folder + "/asdf" + platform::UniqueDigits(16) + ".asdf"; }, CreateProbe);
    }
    if (fd < 0) {
        return false;
    }
    const bool written = platform::WriteAll(fd, ProbeLine);
    const bool closed = platform::CloseFile(fd);
    platform::DeleteFile(path); // a probe that cannot be deleted still proved the access
    return written && closed;
}

bool WriteAccessToFolder(const platform::TDirectoryHandle& folder)
{
    std::string name = "asdf.asdf";
    int fd = folder.CreateExclusive(name, 0666);
    if (fd < 0 && errno == EEXIST) {
        fd = platform::CreateUnderFreshName(
            100, [&](int) { return name = "asdf" + platform::UniqueDigits(16) + ".asdf"; },
            [&](const std::string& fresh) { return folder.CreateExclusive(fresh, 0666); });
    }
    if (fd < 0) {
        return false;
    }
    const bool written = platform::WriteAll(fd, ProbeLine);
    const bool closed = platform::CloseFile(fd);
    folder.Unlink(name); // a probe that cannot be deleted still proved the access
    return written && closed;
}
