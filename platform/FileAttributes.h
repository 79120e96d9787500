// FileAttributes.h -- the DOS attribute word of files, derived from POSIX, and folder listings
// filtered by it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The DOS attribute word, derived from POSIX as Windows reports it.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

// -1 when nothing is there.
int FileGetAttr(const std::string& path);
// Read-only removes every write permission; a clear read-only bit gives the owner write
// permission back; the other bits change nothing.
bool FileSetAttr(const std::string& path, int attr);
bool FileSetAttr(int handle, int attr);

// One entry of a folder listing.
struct TDirEntry
{
    std::string Name;
    int Attr = 0;
    int64_t Size = 0;
    uint32_t Time = 0; // DOS date-time of the last write
};

// A folder listing with an attribute mask: an entry is listed only when each of its hidden,
// system and folder bits is also in the mask. "." and ".." are listed first, as folders.
class TFolderListing
{
public:
    TFolderListing(const std::string& folder, int attrMask);
    ~TFolderListing();
    TFolderListing(const TFolderListing&) = delete;
    TFolderListing& operator=(const TFolderListing&) = delete;

    bool Valid() const { return FValid; } // standing on an entry
    const TDirEntry& Current() const { return FCurrent; }
    bool Next();

private:
    bool Fill(const std::string& name);
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    std::string FFolder;
    int FMask;
    int FDots = 0;
    bool FValid = false;
    TDirEntry FCurrent;
};

} // namespace platform
