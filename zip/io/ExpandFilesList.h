// ExpandFilesList.h -- turning the writer's list of files, folders and patterns into the files to add.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zip/io/TSearchMask.h"

// Why the writer leaves a file out; handed to the skip notification.
enum TZipSkipReason {
    srNoOverwrite,       // an entry of that name was written already
    srFileOpenError,     // the source file cannot be opened
    srSkippedInStartZip, // a listener refused the file at its start notification
    srExcludeList,       // the file matches the exclude list
    srArchiveBitNotSet,  // the archive attribute is clear and only such files are wanted
    srNoFileToFreshen,   // freshening, and the archive holds no entry of that name
};

// The writer's settings that the expansion reads, and the hooks through which it reports.
struct TExpandSettings
{
    std::vector<std::string> ExcludeList;
    std::string RootDir; // prefix of items without a folder part; folder of patterns without one
    bool Recurse = false;
    bool AddDirEntriesOnRecurse = false;
    bool SkipIfArchiveBitNotSet = false;
    TSearchMask SearchMask;
    std::string ZipName; // a pattern search never yields the archive being written

    // Set only when freshening: whether the current directory has an entry for this file.
    std::function<bool(const std::string& path)> HasEntryToFreshen;
    // Runs between the files a pattern search finds; may raise to cancel.
    std::function<void()> CheckCancel;
    std::function<void(const std::string& path)> OnNoSuchFile;
    std::function<void(const std::string& path, TZipSkipReason reason)> OnSkip;
};

// Expands `files` in place: plain and folder items first, in their order, each pattern's
// matches after them. A plain item that names a file is taken hidden or not; the search mask's
// hidden switch decides only about what folders and patterns find. Unusable items are dropped with a notification,
// never raised; only a cancel from CheckCancel leaves. Answers the items kept and the sum of their sizes.
void ExpandFilesList(std::vector<std::string>& files, const TExpandSettings& settings, int& numFiles,
                     uint64_t& totalBytes);
