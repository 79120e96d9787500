// TExtractOptions.h -- what an extraction run is told: where the files go, which entries it takes
// and how a taken name is treated; and what it reports of the entries it did not write.
#pragma once

#include "platform/WorkFileNames.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class TCreatedFiles;
class TDirectoryHandle;
} // namespace platform

// Why an entry chosen for extraction was not written (TUnZip::SkippedEntries).
enum class TSkipReason {
    Declined,    // the user (or the overwrite mode) kept the file that was there
    UnsafeName,  // the name would name the destination or its parent
    Unsupported, // encrypted, or a method without decoder
    Damaged,     // the CRC or the size did not match
    NotWritten,  // the file could not be created or moved into place
    NoFreeName,  // every name OnNameTaken offered was taken
};

struct TSkippedEntry
{
    std::string Name;
    TSkipReason Reason;
    int Index = -1; // the entry's index in the directory view
};

enum class TUZOverwriteMode {
    Prompt,
    Always,
    Never,
    ifNewer,
    ifOlder,
};

// Where a run's decoded bytes go: files in the destination, a memory sink, or nothing (a test).
enum class TExtractTarget {
    Files,
    Memory,
    Test,
};

// Starts one worker thread running `work`; std::system_error when none can be had.
using TThreadStarter = std::function<std::thread(std::function<void()> work)>;

// The extraction's share of the reader's settings, as its properties set them.
struct TExtractOptions
{
    std::string DestDir;
    bool RecreateDirs = false;
    TUZOverwriteMode OverwriteMode = TUZOverwriteMode::Prompt;
    std::vector<std::string> FilesList;
    bool DoAll = false;
    bool RetainAttributes = true;
    bool ReplaceReadOnly = false;
    bool FlushFilesOnClose = false;
    std::shared_ptr<platform::TDirectoryHandle> DestFolder;
    std::string WorkFilePrefix = platform::OperationWorkPrefix();
    std::optional<uint32_t> FileDosTime;
    std::shared_ptr<platform::TCreatedFiles> CreatedFiles;
    bool CheckEveryEntry = false;
    TThreadStarter StartThread; // where the workers' threads come from; unset, std::thread
};
