// Requests.cpp -- the checks before an operation, on what the names stand for now.
#include "package/Requests.h"

#include "package/FolderAccess.h"
#include "platform/Clock.h"
#include "platform/FileStatus.h"
#include "platform/PathParts.h"

#include <chrono>
#include <optional>

TRequestFault SourceFault(const std::string& path)
{
    switch (platform::PathKind(path)) {
    case platform::TPathKind::Regular:
        return TRequestFault::None;
    case platform::TPathKind::Directory:
        return TRequestFault::SourceIsFolder;
    case platform::TPathKind::Special:
        return TRequestFault::SourceSpecial;
    default:
        return TRequestFault::SourceMissing;
    }
}

TRequestFault FolderFault(const std::string& folder)
{
    return platform::PathKind(folder) == platform::TPathKind::Directory ? TRequestFault::None
                                                                        : TRequestFault::FolderMissing;
}

TRequestFault WriteFault(const std::string& folder)
{
    return WriteAccessToFolder(folder) ? TRequestFault::None : TRequestFault::NoWriteAccess;
}

bool ModifiedMoreThanAnHourAgo(const std::string& path)
{
    const std::optional<platform::TFileStatus> status = path.empty() ? std::nullopt : platform::FileStatus(path);
    if (!status) {
        return true;
    }
    using namespace std::chrono;
    const platform::TClockTime modified(duration_cast<platform::TClockTime::duration>(
        seconds(status->LastWrite) + nanoseconds(status->LastWriteNanoseconds)));
    return platform::Now() - modified > minutes(60);
}

std::string DecryptLaunchFolder(const std::string& remembered, const std::string& package)
{
    if (FolderFault(remembered) == TRequestFault::None && WriteFault(remembered) == TRequestFault::None) {
        return remembered;
    }
    return platform::ExtractFileDir(package);
}
