// ExpandFilesList.cpp -- the expansion of the writer's file list into the files it will add.
#include "zip/io/ExpandFilesList.h"

#include "platform/FileAttributes.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "zip/io/MatchesPatternList.h"
#include "zip/io/PathHelpers.h"
#include "zip/io/TDirSearch.h"

namespace {

// What LookUp learns about one path; it is filled only when LookUp returns true.
struct TFound
{
    int Attr = 0;
    uint64_t Size = 0;
};

// A lookup of one path under the search mask, as a folder listing with that mask would see it.
bool LookUp(const std::string& path, const TSearchMask& mask, TFound& found)
{
    // A negative attribute means nothing is there. A path the mask refuses fails the same way, so
    // the caller reports it as missing too.
    const int attr = platform::FileGetAttr(path);
    if (attr < 0 || !mask.Finds(attr)) {
        return false;
    }
    found.Attr = attr;
    // A folder counts as 0 bytes, and a negative size becomes 0 as well, since the unsigned cast
    // would turn -1 into a huge total.
    const int64_t size = (attr & platform::faDirectory) != 0 ? 0 : platform::FileSize(path);
    found.Size = size > 0 ? static_cast<uint64_t>(size) : 0;
    return true;
}

void NoSuchFile(const TExpandSettings& settings, const std::string& path)
{
    if (settings.OnNoSuchFile) {
        settings.OnNoSuchFile(path);
    }
}

void Skip(const TExpandSettings& settings, const std::string& path, TZipSkipReason reason)
{
    if (settings.OnSkip) {
        settings.OnSkip(path, reason);
    }
}

// The filters that plain items and found files share: the archive bit and freshening.
bool PassesFilters(const TExpandSettings& settings, const std::string& path, int attr)
{
    // The tests run in this order and stop at the first refusal, so a file gets at most one skip
    // notice.
    if (settings.SkipIfArchiveBitNotSet && (attr & platform::faArchive) == 0) {
        Skip(settings, path, srArchiveBitNotSet);
        return false;
    }
    if (settings.HasEntryToFreshen && !settings.HasEntryToFreshen(path)) {
        Skip(settings, path, srNoFileToFreshen);
        return false;
    }
    return true;
}

std::string WithRootDir(const std::string& rootDir, const std::string& item)
{
    if (rootDir.empty()) {
        return item;
    }
    return platform::IncludeTrailingPathDelimiter(rootDir) + item;
}

bool IsTheArchive(const TExpandSettings& settings, const std::string& path)
{
    // Both sides are expanded first, so a relative and a full spelling of one path compare equal.
    return !settings.ZipName.empty() && platform::ExpandFileName(path) == platform::ExpandFileName(settings.ZipName);
}

void ExpandPattern(const std::string& item, const TExpandSettings& settings, std::vector<std::string>& files,
                   uint64_t& totalBytes)
{
    const char lead = item.front(); // items are never empty here
    const bool hasLead = lead == '|' || lead == '>';
    const bool recurse = hasLead ? lead == '>' : settings.Recurse;
    const std::string pattern = hasLead ? item.substr(1) : item;
    std::string folder = platform::ExtractFilePath(pattern);
    std::string name = platform::ExtractFileName(pattern);
    if (folder.empty()) {
        folder = settings.RootDir;
    }
    // A folder part that holds wildcards cannot be tested for existence, so TDirSearch matches its
    // levels instead. An empty folder means the current one.
    if (!HasPatternChar(folder) && !platform::DirectoryExists(folder.empty() ? "." : folder)) {
        NoSuchFile(settings, pattern);
        return;
    }
    if (name == "*.*") {
        name = "*";
    }
    TDirSearch search(folder, name, recurse, static_cast<int>(settings.SearchMask.Value()));
    platform::TDirEntry entry;
    for (std::string path = search.NextFile(entry); !path.empty(); path = search.NextFile(entry)) {
        // NextFile marks a folder with a final '/' and leaves entry unfilled, so this branch must
        // come before any use of entry.Attr or entry.Size. Folders bypass the exclude list and the
        // filters.
        if (path.back() == platform::PathDelim) {
            if (settings.AddDirEntriesOnRecurse) {
                files.push_back(path);
            }
            continue;
        }
        if (MatchesPatternList(settings.ExcludeList, path)) {
            Skip(settings, path, srExcludeList);
            continue;
        }
        // If this raises, files already holds the matches so far, but numFiles has not been set.
        if (settings.CheckCancel) {
            settings.CheckCancel();
        }
        // The archive itself is dropped without a notice; the filters send their own.
        if (IsTheArchive(settings, path) || !PassesFilters(settings, path, entry.Attr)) {
            continue;
        }
        files.push_back(path);
        totalBytes += entry.Size > 0 ? static_cast<uint64_t>(entry.Size) : 0;
    }
}

} // namespace

void ExpandFilesList(std::vector<std::string>& files, const TExpandSettings& settings, int& numFiles,
                     uint64_t& totalBytes)
{
    totalBytes = 0;
    std::vector<std::string> patterns;
    std::vector<std::string> kept;
    kept.reserve(files.size());
    for (std::string& item : files) {
        // An empty item names nothing; it goes the way of a missing file.
        if (item.empty()) {
            NoSuchFile(settings, item);
            continue;
        }
        if (item.back() == platform::PathDelim) {
            kept.push_back(std::move(item));
            continue;
        }
        std::string path = platform::ExtractFilePath(item).empty() ? WithRootDir(settings.RootDir, item) : item;
        // Linux file names may hold "*?<>|". A name that is an existing file is that file: a file
        // literally called "*.txt" must not pack every .txt file beside it.
        if (HasPatternChar(item) && !platform::FileExists(path)) {
            patterns.push_back(std::move(item));
            continue;
        }
        if (MatchesPatternList(settings.ExcludeList, path)) {
            Skip(settings, path, srExcludeList);
            continue;
        }
        // A file named on its own is wanted, hidden or not: the mask's hidden switch is for what
        // a search finds.
        TSearchMask named = settings.SearchMask;
        named.SetIncludeHiddenFiles(true);
        TFound found;
        if (!LookUp(path, named, found)) {
            NoSuchFile(settings, path);
            continue;
        }
        if (!PassesFilters(settings, path, found.Attr)) {
            continue;
        }
        totalBytes += found.Size;
        kept.push_back(std::move(path));
    }
    files = std::move(kept);
    for (const std::string& pattern : patterns) {
        ExpandPattern(pattern, settings, files, totalBytes);
    }
    numFiles = static_cast<int>(files.size());
}
