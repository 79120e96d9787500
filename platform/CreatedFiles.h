// CreatedFiles.h -- the files one run created in a folder it holds open, and their removal.
#pragma once

#include "platform/FileStatus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class TDirectoryHandle;

// What a run made in one folder, each file known by its name and by the device and inode it had
// when the run created it. Taking the run back (a cancel) removes exactly those files: relative to
// the folder that was opened, never through its path, and only where the name still holds the very
// file the run made. A file someone else put at the name, a file that was there before, or the same
// folder's path swapped for a link to another folder: all stay as they are.
class TCreatedFiles
{
public:
    explicit TCreatedFiles(std::shared_ptr<const TDirectoryHandle> folder);
    TCreatedFiles(const TCreatedFiles&) = delete;
    TCreatedFiles& operator=(const TCreatedFiles&) = delete;

    const TDirectoryHandle& Folder() const { return *FFolder; }
    // Notes that the run made the file now named `name`; `made` is its status (taken through the
    // descriptor it was created with).
    void Add(const std::string& name, const TFileStatus& made);
    // Whether `name` holds a file this run made.
    bool Made(const std::string& name) const;
    // Removes the files the run made that are still where it put them; answers how many went.
    // The record is empty afterwards.
    int Discard();
    size_t Count() const { return FFiles.size(); }

private:
    struct TFile
    {
        std::string Name;
        uint64_t Device;
        uint64_t Inode;
    };
    bool StillOurs(const TFile& file) const;

    std::shared_ptr<const TDirectoryHandle> FFolder;
    std::vector<TFile> FFiles;
};

} // namespace platform
