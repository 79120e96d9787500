// FileAttributes.cpp -- the DOS attribute word of files, and folder listings filtered by it.
#include "platform/FileAttributes.h"

#include "platform/FileTimes.h"
#include "platform/PathParts.h"

#include <dirent.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Builds the attribute word from a mode and a bare name; the name decides nothing but the hidden
// bit. The system and volume bits are not set here. A file .profile with mode 0444 gives faArchive
// | faReadOnly | faHidden, 0x20 + 0x01 + 0x02 = 0x23.
int AttrFromStat(const std::string& name, const struct stat& st)
{
    int attr = 0;
    if (S_ISDIR(st.st_mode)) {
        attr |= faDirectory;
    } else {
        attr |= faArchive;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        attr |= faReadOnly;
    }
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
        attr |= faHidden;
    }
    return attr;
}

// True when no filtered bit of the entry is absent from the mask. A hidden folder (0x12) under
// mask faDirectory (0x10) leaves 0x02 and is dropped; a plain file (0x20) passes even a mask of 0,
// since the archive and read-only bits do not filter.
bool Listed(int attr, int mask)
{
    constexpr int filtered = faHidden | faSysFile | faDirectory;
    return (attr & filtered & ~mask) == 0;
}

} // namespace

int FileGetAttr(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link answers with its target's attributes; a dangling one falls
    // back to lstat and answers with its own.
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) {
        return -1;
    }
    return AttrFromStat(ExtractFileName(ExcludeTrailingPathDelimiter(path)), st);
}

// The permission bits that the attribute word asks for: read-only takes every write permission
// away, a clear read-only bit gives the owner write permission back.
static mode_t ModeForAttr(mode_t current, int attr)
{
    // Masking with 07777 drops the file type bits, which chmod does not take. Mode 0644 made
    // read-only becomes 0444; clearing the bit again gives 0644, but a former 0664 also ends as
    // 0644, because group write is not restored.
    mode_t mode = current & 07777;
    if (attr & faReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    return mode;
}

bool FileSetAttr(const std::string& path, int attr)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    const mode_t mode = ModeForAttr(st.st_mode, attr);
    // No chmod when the bits already fit, so a request that changes nothing succeeds even on a
    // file this user may not chmod.
    return mode == (st.st_mode & 07777) || chmod(path.c_str(), mode) == 0;
}

bool FileSetAttr(int handle, int attr)
{
    struct stat st;
    if (fstat(handle, &st) != 0) {
        return false;
    }
    const mode_t mode = ModeForAttr(st.st_mode, attr);
    return mode == (st.st_mode & 07777) || fchmod(handle, mode) == 0;
}

struct TFolderListing::TImpl
{
    DIR* dir = nullptr;
};

TFolderListing::TFolderListing(const std::string& folder, int attrMask)
    : FImpl(std::make_unique<TImpl>()), FFolder(IncludeTrailingPathDelimiter(folder)), FMask(attrMask)
{
    // The listing stands on its first matching entry once constructed. When the folder cannot be
    // opened FValid stays false, which looks the same to the caller as a listing without matches.
    FImpl->dir = opendir(FFolder.c_str());
    if (FImpl->dir) {
        Next();
    }
}

TFolderListing::~TFolderListing()
{
    if (FImpl->dir) {
        closedir(FImpl->dir);
    }
}

// Takes the entry into FCurrent only after it was found and passed the mask; on false FCurrent
// still holds the entry before it.
bool TFolderListing::Fill(const std::string& name)
{
    struct stat st;
    const std::string full = FFolder + name;
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) {
        return false;
    }
    const int attr = AttrFromStat(name, st);
    if (!Listed(attr, FMask)) {
        return false;
    }
    FCurrent.Name = name;
    FCurrent.Attr = attr;
    FCurrent.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    FCurrent.Time = DosDateTimeFromUnix(st.st_mtim.tv_sec);
    return true;
}

bool TFolderListing::Next()
{
    FValid = false;
    if (!FImpl->dir) {
        return false;
    }
    // "." and ".." come first, as Windows lists them.
    while (FDots < 2) {
        const std::string dots = FDots == 0 ? "." : "..";
        // Counted before Fill, so a dot entry that the mask rejects is not tried again. Both are
        // folders and need faDirectory in the mask.
        ++FDots;
        if (Fill(dots)) {
            FValid = true;
            return true;
        }
    }
    while (dirent* ent = readdir(FImpl->dir)) {
        const std::string name = ent->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (Fill(name)) {
            FValid = true;
            return true;
        }
    }
    return false;
}

} // namespace platform
