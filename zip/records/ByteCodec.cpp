// ByteCodec.cpp -- little-endian field readers and writers over a local buffer, for the ZIP records.
#include "zip/records/ByteCodec.h"

uint64_t TByteReader::Take(size_t width)
{
    // FPosition never exceeds FSize, so this subtraction cannot wrap, whereas FPosition + width
    // could. A failure moves to the end, so Remaining() then answers 0.
    if (FFailed || FSize - FPosition < width) {
        FFailed = true;
        FPosition = FSize;
        return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        // The first byte is the lowest, so 34 12 gives 0x1234. The cast precedes the shift because
        // a promoted int is too narrow for a shift by 56.
        value |= static_cast<uint64_t>(FData[FPosition + i]) << (8 * i);
    }
    FPosition += width;
    return value;
}

void TByteReader::Skip(size_t count)
{
    if (FFailed || FSize - FPosition < count) {
        FFailed = true;
        FPosition = FSize;
        return;
    }
    FPosition += count;
}

void TByteWriter::Put(uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i) {
        FOut.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void TByteWriter::Bytes(const void* data, size_t count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    FOut.insert(FOut.end(), bytes, bytes + count);
}
