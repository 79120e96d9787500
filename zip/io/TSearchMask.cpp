// TSearchMask.cpp -- the file-attribute mask of the writer's file lookups.
#include "zip/io/TSearchMask.h"

#include "platform/FileAttributes.h"

// Keeps one word of attribute bits and tests files against it. The constructor starts from
// InitialMask and clears the hidden and system bits; each switch then changes its own bit through
// SetBit, and Finds reads the result.
TSearchMask::TSearchMask()
{
    SetIncludeHiddenFiles(false);
    SetIncludeSysFiles(false);
    SetIncludeReadOnlyFiles(true);
    SetIncludeArchiveFiles(true);
}

bool TSearchMask::IncludeHiddenFiles() const { return Bit(platform::faHidden); }
void TSearchMask::SetIncludeHiddenFiles(bool on) { SetBit(platform::faHidden, on); }
bool TSearchMask::IncludeSysFiles() const { return Bit(platform::faSysFile); }
void TSearchMask::SetIncludeSysFiles(bool on) { SetBit(platform::faSysFile, on); }
bool TSearchMask::IncludeReadOnlyFiles() const { return Bit(platform::faReadOnly); }
void TSearchMask::SetIncludeReadOnlyFiles(bool on) { SetBit(platform::faReadOnly, on); }
bool TSearchMask::IncludeArchiveFiles() const { return Bit(platform::faArchive); }
void TSearchMask::SetIncludeArchiveFiles(bool on) { SetBit(platform::faArchive, on); }

void TSearchMask::SetBit(int bit, bool on)
{
    if (on) {
        FMask |= static_cast<uint32_t>(bit);
    } else {
        FMask &= ~static_cast<uint32_t>(bit);
    }
}

bool TSearchMask::Finds(int attr) const
{
    // What is left is a filtered bit the file has and the mask lacks, and one rejects it. So a
    // hidden file fails under the constructor's mask.
    constexpr uint32_t filtered = platform::faHidden | platform::faSysFile | platform::faDirectory;
    return (static_cast<uint32_t>(attr) & filtered & ~FMask) == 0;
}
