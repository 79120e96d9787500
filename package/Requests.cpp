// Requests.cpp -- the checks before an operation, on what the names stand for now.
#include "package/Requests.h"

#include "package/CipherTexts.h"
#include "package/FolderAccess.h"
#include "package/PackageTexts.h"
#include "platform/Clock.h"
#include "platform/DirectoryHandle.h"
#include "platform/Exception.h"
#include "platform/FileStatus.h"
#include "platform/PathParts.h"
#include "platform/UserInterface.h"

#include <chrono>
#include <optional>

// Turns questions about paths into a TRequestFault or a plain yes or no, by asking the platform
// layer at the moment of the call. Nothing is remembered between calls, so an answer holds only
// for what the name stood for then. The launch folder is chosen by running the folder check and
// then the write check on the remembered folder.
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

TRequestFault OpenDestination(const std::string& folder, std::shared_ptr<platform::TDirectoryHandle>& opened)
{
    opened.reset();
    if (folder.empty()) {
        return TRequestFault::FolderMissing; // an empty field names no folder
    }
    try {
        opened = std::make_shared<platform::TDirectoryHandle>(folder);
    } catch (const platform::EFolderLinkRefused&) {
        // Told, and refused, where every other verdict on the folder is (ClearedForWriting).
        opened = std::make_shared<platform::TDirectoryHandle>(folder, platform::TDirectoryHandle::TRefusedLink{});
    } catch (const platform::Exception&) {
        return TRequestFault::FolderMissing;
    }
    return TRequestFault::None;
}

TRequestFault WriteFault(const platform::TDirectoryHandle& folder)
{
    return WriteAccessToFolder(folder) ? TRequestFault::None : TRequestFault::NoWriteAccess;
}

TFolderExposure FolderExposure(const platform::TDirectoryHandle& folder)
{
    constexpr unsigned groupOrOthersWrite = 0022;
    constexpr unsigned ownerWrite = 0200;
    constexpr unsigned sticky = 01000;
    const uint32_t user = platform::EffectiveUser();
    const auto foreign = [user](uint32_t owner) { return owner != user && owner != 0; };
    if (folder.LinkRefused()) {
        return TFolderExposure::OthersFolder;
    }
    bool writable = false;
    const std::optional<platform::TFileStatus> own = folder.OwnStatus();
    // Root writes in another user's folder by privilege alone: what it puts there, that user
    // could take or read, and he could have put the folder on root's way.
    if (own && user == 0 && foreign(own->Owner)) {
        return TFolderExposure::OthersFolder;
    }
    if (own && own->Owner != user && (own->Permissions & groupOrOthersWrite) != 0) {
        if (foreign(own->Owner)) {
            return TFolderExposure::OthersFolder;
        }
        writable = true;
    }
    const std::optional<platform::TFileStatus> parent = folder.ParentStatus();
    const bool movable = parent && (parent->Permissions & sticky) == 0 &&
                         ((parent->Permissions & groupOrOthersWrite) != 0 ||
                          (foreign(parent->Owner) && (parent->Permissions & ownerWrite) != 0));
    if (writable) {
        return movable ? TFolderExposure::OthersCanWriteAndMove : TFolderExposure::OthersCanWrite;
    }
    return movable ? TFolderExposure::OthersCanMove : TFolderExposure::Own;
}

bool ClearedForWriting(const platform::TDirectoryHandle& folder)
{
    const char* start = nullptr;
    const char* end = nullptr;
    switch (FolderExposure(folder)) {
    case TFolderExposure::Own:
        return true;
    case TFolderExposure::OthersCanWrite:
        start = package_texts::OthersCanWriteStart;
        end = package_texts::OthersCanWriteEnd;
        break;
    case TFolderExposure::OthersCanMove:
        start = package_texts::OthersCanMoveStart;
        end = package_texts::OthersCanMoveEnd;
        break;
    case TFolderExposure::OthersCanWriteAndMove:
        start = package_texts::OthersCanWriteStart;
        end = package_texts::OthersCanWriteAndMoveEnd;
        break;
    case TFolderExposure::OthersFolder: {
        const std::optional<platform::TFileStatus> own = folder.OwnStatus();
        start = package_texts::OthersFolderStart;
        end = folder.LinkRefused()                    ? package_texts::FolderLinkRefusedEnd
              : own && (own->Permissions & 0022) == 0 ? package_texts::OthersPrivateFolderEnd
                                                      : package_texts::OthersFolderEnd;
        break;
    }
    }
    const bool refused = start == package_texts::OthersFolderStart;
    platform::UserInterface().MessageBox(start + cipher_texts::Quoted(folder.Path()) + end, package_texts::AppTitle,
                                         platform::MB_OK |
                                             (refused ? platform::MB_ICONERROR : platform::MB_ICONWARNING));
    return !refused;
}

bool ModifiedMoreThanAnHourAgo(const std::string& path)
{
    const std::optional<platform::TFileStatus> status = path.empty() ? std::nullopt : platform::FileStatus(path);
    if (!status) {
        return true;
    }
    using namespace std::chrono;
    // The nanoseconds count near the limit: a file written at 11:00:00.9 and asked about at
    // 12:00:00.5 is 59 min 59.6 s old, so false; by whole seconds it would pass 60 minutes.
    const platform::TClockTime modified(duration_cast<platform::TClockTime::duration>(
        seconds(status->LastWrite) + nanoseconds(status->LastWriteNanoseconds)));
    return platform::Now() - modified > minutes(60);
}

std::string DecryptLaunchFolder(const std::string& remembered, const std::string& package)
{
    // FolderFault comes first, so the write probe is not run on a name that is no folder.
    if (FolderFault(remembered) == TRequestFault::None && WriteFault(remembered) == TRequestFault::None) {
        return remembered;
    }
    return platform::ExtractFileDir(package);
}

const char* EncryptSourceRefusal(TRequestFault fault)
{
    switch (fault) {
    case TRequestFault::SourceIsFolder:
        return package_texts::OnlyFilesEncrypted;
    case TRequestFault::SourceMissing:
        return package_texts::SourceMissing;
    default:
        return nullptr;
    }
}

const char* LaunchRefusal(const std::string& argument)
{
    // A folder named like a package is no package: it gets the window's word for a package that
    // is not there. The launch of a name that holds nothing goes on, to the age question and the
    // packing's own word.
    if (SourceFault(argument) != TRequestFault::SourceIsFolder) {
        return nullptr;
    }
    return argument.ends_with(package_texts::PackageExtension) ? package_texts::PackageMissing
                                                               : package_texts::OnlyFilesEncrypted;
}
