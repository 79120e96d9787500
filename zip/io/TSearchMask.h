// TSearchMask.h -- the file-attribute mask of the writer's file lookups and its four Include switches.
#pragma once

#include <cstdint>

// A lookup with the mask finds a file only when each of the file's hidden, system and folder
// bits is in the mask too; the read-only and archive bits are kept for callers that read them
// back but filter nothing.
class TSearchMask
{
public:
    static constexpr uint32_t InitialMask = 0x1FF;

    // A new writer's mask: hidden and system off, read-only and archive on (0x1F9).
    TSearchMask();

    uint32_t Value() const { return FMask; }
    void SetValue(uint32_t mask) { FMask = mask; }

    bool IncludeHiddenFiles() const;
    void SetIncludeHiddenFiles(bool on);
    bool IncludeSysFiles() const;
    void SetIncludeSysFiles(bool on);
    bool IncludeReadOnlyFiles() const;
    void SetIncludeReadOnlyFiles(bool on);
    bool IncludeArchiveFiles() const;
    void SetIncludeArchiveFiles(bool on);

    // Whether a file with this attribute word passes the mask.
    bool Finds(int attr) const;

private:
    bool Bit(int bit) const { return (FMask & static_cast<uint32_t>(bit)) != 0; }
    void SetBit(int bit, bool on);

    uint32_t FMask = InitialMask;
};
