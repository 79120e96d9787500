// CreatedFiles.cpp -- a run's own files, removed by descriptor and inode.
#include "platform/CreatedFiles.h"

#include "platform/DirectoryHandle.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

TCreatedFiles::TCreatedFiles(std::shared_ptr<const TDirectoryHandle> folder) : FFolder(std::move(folder)) {}

void TCreatedFiles::Add(const std::string& name, const TFileStatus& made)
{
    FFiles.push_back({name, made.Device, made.Inode});
}

bool TCreatedFiles::StillOurs(const TFile& file) const
{
    const std::optional<TFileStatus> status = FFolder->Status(file.Name);
    return status && status->Kind == TFileKind::Regular && status->Device == file.Device && status->Inode == file.Inode;
}

bool TCreatedFiles::Made(const std::string& name) const
{
    return std::any_of(FFiles.begin(), FFiles.end(),
                       [&](const TFile& file) { return file.Name == name && StillOurs(file); });
}

int TCreatedFiles::Discard()
{
    int removed = 0;
    for (const TFile& file : FFiles) {
        // The name is looked at and removed relative to the open folder. In a folder that only the
        // user can change nothing can come between the two; in a shared one (sticky bit) nobody
        // else can rename the user's file away or put one of theirs under its name meanwhile.
        if (StillOurs(file) && FFolder->Unlink(file.Name)) {
            ++removed;
        }
    }
    FFiles.clear();
    return removed;
}

} // namespace platform
