// TSearchMask.cpp -- the file-attribute mask of the writer's file lookups.
#include "zip/io/TSearchMask.h"

TSearchMask::TSearchMask()
{
    SetIncludeHiddenFiles(false);
    SetIncludeSysFiles(false);
    SetIncludeReadOnlyFiles(true);
    SetIncludeArchiveFiles(true);
}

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
    constexpr uint32_t filtered = platform::faHidden | platform::faSysFile | platform::faDirectory;
    return (static_cast<uint32_t>(attr) & filtered & ~FMask) == 0;
}
