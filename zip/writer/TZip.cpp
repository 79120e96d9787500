// TZip.cpp -- the writer's settings, its ZipName and multi-disk accessors, and the list expansion.
#include "zip/writer/TZip.h"

#include "platform/FileStatus.h"
#include "platform/Text.h"
#include "zip/io/ExpandFilesList.h"
#include "zip/writer/TZipWork.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

TZip::TParallelDeflate TZip::DefaultParallelDeflate()
{
    TParallelDeflate settings;
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, MaxDeflateThreads);
    if (const std::optional<std::string> limit = platform::EnvironmentValue("LARKOT_THREADS")) {
        const char* text = limit->c_str();
        char* end = nullptr;
        const unsigned long wanted = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && wanted >= 1) {
            threads = static_cast<unsigned>(std::min<unsigned long>(threads, wanted));
        }
    }
    settings.Threads = threads;
    return settings;
}

TZip::TZip() = default;

// The working state of a Zip call is gone by now; the reader's destruction clears the directory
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
