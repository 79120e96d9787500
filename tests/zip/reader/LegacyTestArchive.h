// LegacyTestArchive.h -- test-only ZIP walker and writer for the legacy decoder tests and benchmark.
// It finds each entry's compressed bytes through the central directory and the local headers, and
// writes minimal archives around streams made by the test encoder. Header-only so that the benchmark
// can use it too; it is deliberately small and trusts its input no more than the tests need.
#pragma once

#include "zip/extract/LegacyDecoders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace legacy_test {

struct TArchiveEntry
{
    std::string Name;
    uint16_t Method = 0;
    uint16_t Flags = 0;
    uint32_t Crc = 0;
    uint64_t CompressedSize = 0;
    uint64_t UncompressedSize = 0;
    std::string Data; // the compressed bytes
};

inline uint32_t LoadLe(const std::string& b, size_t at, int bytes)
{
    if (at + static_cast<size_t>(bytes) > b.size()) {
        throw std::runtime_error("archive too short");
    }
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    }
    return v;
}

// Every entry of the archive, in central directory order.
inline std::vector<TArchiveEntry> ReadArchive(const std::string& zip)
{
    size_t end = std::string::npos;
    for (size_t i = zip.size() >= 22 ? zip.size() - 22 : 0;; --i) {
        if (LoadLe(zip, i, 4) == 0x06054b50) {
            end = i;
            break;
        }
        if (i == 0) {
            throw std::runtime_error("no end record");
        }
    }
    const uint32_t count = LoadLe(zip, end + 10, 2);
    size_t at = LoadLe(zip, end + 16, 4);
    std::vector<TArchiveEntry> entries;
    for (uint32_t n = 0; n < count; ++n) {
        if (LoadLe(zip, at, 4) != 0x02014b50) {
            throw std::runtime_error("bad central header");
        }
        TArchiveEntry e;
        e.Flags = static_cast<uint16_t>(LoadLe(zip, at + 8, 2));
        e.Method = static_cast<uint16_t>(LoadLe(zip, at + 10, 2));
        e.Crc = LoadLe(zip, at + 16, 4);
        e.CompressedSize = LoadLe(zip, at + 20, 4);
        e.UncompressedSize = LoadLe(zip, at + 24, 4);
        const uint32_t nameLength = LoadLe(zip, at + 28, 2);
        const uint32_t extraLength = LoadLe(zip, at + 30, 2);
        const uint32_t commentLength = LoadLe(zip, at + 32, 2);
        const uint32_t local = LoadLe(zip, at + 42, 4);
        e.Name = zip.substr(at + 46, nameLength);
        const size_t data = local + 30 + LoadLe(zip, local + 26, 2) + LoadLe(zip, local + 28, 2);
        if (data + e.CompressedSize > zip.size()) {
            throw std::runtime_error("entry data outside the archive");
        }
        e.Data = zip.substr(data, e.CompressedSize);
        entries.push_back(std::move(e));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

inline void StoreLe(std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

inline uint32_t Crc32Of(const std::string& data)
{
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A minimal archive of the given entries (DOS time 1991-06-01 12:00, version needed 1.0).
inline std::string WriteArchive(const std::vector<TArchiveEntry>& entries)
{
    std::string zip;
    std::string central;
    for (const TArchiveEntry& e : entries) {
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        auto common = [&](std::string& out) {
            StoreLe(out, 10, 2); // version needed
            StoreLe(out, e.Flags, 2);
            StoreLe(out, e.Method, 2);
            StoreLe(out, 0x6000, 2);                              // 12:00:00
            StoreLe(out, ((1991 - 1980) << 9) | (6 << 5) | 1, 2); // 1991-06-01
            StoreLe(out, e.Crc, 4);
            StoreLe(out, static_cast<uint32_t>(e.Data.size()), 4);
            StoreLe(out, static_cast<uint32_t>(e.UncompressedSize), 4);
            StoreLe(out, static_cast<uint32_t>(e.Name.size()), 2);
            StoreLe(out, 0, 2); // extra length
        };
        StoreLe(zip, 0x04034b50, 4);
        common(zip);
        zip += e.Name;
        zip += e.Data;

        StoreLe(central, 0x02014b50, 4);
        StoreLe(central, 10, 2); // made by MS-DOS 1.0
        common(central);
        StoreLe(central, 0, 2);    // comment length
        StoreLe(central, 0, 2);    // disk
        StoreLe(central, 0, 2);    // internal attributes
        StoreLe(central, 0x20, 4); // external attributes
        StoreLe(central, offset, 4);
        central += e.Name;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    zip += central;
    StoreLe(zip, 0x06054b50, 4);
    StoreLe(zip, 0, 4);
    StoreLe(zip, static_cast<uint32_t>(entries.size()), 2);
    StoreLe(zip, static_cast<uint32_t>(entries.size()), 2);
    StoreLe(zip, static_cast<uint32_t>(central.size()), 4);
    StoreLe(zip, centralOffset, 4);
    StoreLe(zip, 0, 2);
    return zip;
}

// Compressed bytes from memory, in the chunks the run asks for.
class TStringSource : public TExtractSource
{
public:
    explicit TStringSource(const std::string& data) : FData(data) {}
    size_t Read(uint8_t* into, size_t count) override
    {
        const size_t n = std::min(count, FData.size() - FPos);
        std::memcpy(into, FData.data() + FPos, n);
        FPos += n;
        return n;
    }

private:
    const std::string& FData;
    size_t FPos = 0;
};

inline TExtractEntry EntryOf(const TArchiveEntry& e)
{
    TExtractEntry x;
    x.compression_method = e.Method;
    x.general_purpose_bit_flag = e.Flags;
    x.compressed_size = e.CompressedSize;
    x.uncompressed_size = e.UncompressedSize;
    return x;
}

// Runs the legacy decoder of the entry's method; false for any other method.
inline bool ExpandLegacy(TExtractRun& run)
{
    switch (run.Entry().compression_method) {
    case 1:
        ExpandShrunk(run);
        return true;
    case 2:
    case 3:
    case 4:
    case 5:
        ExpandReduced(run);
        return true;
    case 6:
        ExpandImploded(run);
        return true;
    default:
        return false;
    }
}

} // namespace legacy_test
