// ArchiveInput.h -- how the archive targets read their input: the bytes themselves, plus one bit
// taken from the length that sends the reader down its rebuild-from-local-headers path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz_support {

// With the bit set ((size & 0xE0) == 0xE0, so plain archives are seeds as they are), the input
// is cut just before its last end-record signature and the reader is told to rebuild the
// directory from the local headers instead of giving up.
class TArchiveInput
{
public:
    TArchiveInput(const uint8_t* data, size_t size) : FSize(size), FRebuild((size & 0xE0) == 0xE0)
    {
        if (!FRebuild) {
            return;
        }
        for (size_t i = size >= 4 ? size - 4 : 0; size >= 4; --i) {
            if (std::memcmp(data + i, "PK\x05\x06", 4) == 0) {
                FSize = i;
                break;
            }
            if (i == 0) {
                break;
            }
        }
    }
    bool Rebuild() const { return FRebuild; }
    size_t Size() const { return FSize; } // the bytes to write as the archive

private:
    size_t FSize;
    bool FRebuild;
};

} // namespace fuzz_support
