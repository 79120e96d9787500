// ByteCodec.h -- little-endian field readers and writers over a local buffer, for the ZIP records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads fields in order from a buffer. A read past the end sets a sticky flag and answers zero,
// so a record is checked once, after its last field.
class TByteReader
{
public:
    TByteReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    explicit TByteReader(const std::vector<uint8_t>& data) : TByteReader(data.data(), data.size()) {}

    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    uint64_t U64() { return Take(8); }
    void Skip(size_t count);

    bool Failed() const { return FFailed; }
    size_t Position() const { return FPosition; }
    size_t Remaining() const { return FSize - FPosition; }

private:
    uint64_t Take(size_t width);

    const uint8_t* FData;
    size_t FSize;
    size_t FPosition = 0;
    bool FFailed = false;
};

// Appends fields in order to a byte vector, which the caller then writes with one Write.
class TByteWriter
{
public:
    explicit TByteWriter(std::vector<uint8_t>& out) : FOut(out) {}

    void U8(uint8_t value) { FOut.push_back(value); }
    void U16(uint16_t value) { Put(value, 2); }
    void U32(uint32_t value) { Put(value, 4); }
    void U64(uint64_t value) { Put(value, 8); }
    void Bytes(const void* data, size_t count);
    void Bytes(std::string_view data) { Bytes(data.data(), data.size()); }

private:
    void Put(uint64_t value, size_t width);

    std::vector<uint8_t>& FOut;
};
