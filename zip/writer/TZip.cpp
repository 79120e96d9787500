// TZip.cpp -- the writer's settings, its ZipName and multi-disk accessors, and the list expansion.
#include "zip/writer/TZip.h"

#include "platform/FileStatus.h"
#include "platform/PathParts.h"
#include "platform/Text.h"
#include "zip/directory/TArchiveDirectory.h"
#include "zip/io/ExpandFilesList.h"

#include <string>

TZip::TZip() = default;

// The builder of a Zip call is gone by now; the reader's destruction clears the directory
// and touches no file.
TZip::~TZip() = default;

void TZip::SetZipName(const std::string& name)
{
    if (name == Options().ZipName) {
        return;
    }
    TUnZip::SetZipName(name);
}

TMultiMode TZip::GetMultiMode() const { return Legacy().MultiZipInfo.MultiMode; }

void TZip::SetMultiMode(TMultiMode mode)
{
    Legacy().MultiZipInfo.MultiMode = mode;
    TUnZip::SetMultiMode(mode);
}

bool TZip::GetCheckDiskLabels() const { return Legacy().MultiZipInfo.CheckDiskLabels; }

void TZip::SetCheckDiskLabels(bool on)
{
    Legacy().MultiZipInfo.CheckDiskLabels = on;
    TUnZip::SetCheckDiskLabels(on);
}

TExpandSettings TZip::ExpandSettings() const
{
    TExpandSettings settings;
    settings.ExcludeList = FZipOptions.ExcludeList;
    settings.RootDir = Options().RootDir;
    settings.Recurse = FZipOptions.Recurse;
    settings.AddDirEntriesOnRecurse = FZipOptions.AddDirEntriesOnRecurse;
    settings.SkipIfArchiveBitNotSet = FZipOptions.SkipIfArchiveBitNotSet;
    settings.SearchMask = FZipOptions.SearchMask;
    settings.ZipName = Options().ZipName;
    settings.CheckCancel = [this] { const_cast<TZip*>(this)->CheckCancelAndPause(); };
    settings.OnNoSuchFile = [this](const std::string& path) {
        const bool nothing = platform::PathKind(path) == platform::TPathKind::Missing;
        const_cast<TZip*>(this)->FMissed.push_back({path, nothing ? TMissReason::Missing : TMissReason::NotAFile});
    };
    if (FZipOptions.ZipAction == zaFreshen) {
        // An entry is stored under the file's bare name; names compare by the entries' ASCII rule.
        settings.HasEntryToFreshen = [this](const std::string& path) {
            const std::string name = platform::ExtractFileName(path);
            for (int i = 0; Directory().IsRead() && i < Directory().Entries().Count(); ++i) {
                if (platform::SameTextAscii(Directory().Entries().Items(i)->FullName(), name)) {
                    return true;
                }
            }
            return false;
        };
    }
    return settings;
}

void TZip::ExpandFilesList(int& numFiles, uint64_t& totalBytes)
{
    ::ExpandFilesList(Options().FilesList, ExpandSettings(), numFiles, totalBytes);
}
