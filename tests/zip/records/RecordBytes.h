// RecordBytes.h -- reading little-endian fields out of written bytes, and a stream that stands at
// a chosen offset, for the record tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Stream.h"

namespace record_test {

// Field of `width` bytes at `at`, little-endian, read independently of the engine's codec.
inline uint64_t Le(const std::string& bytes, size_t at, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
    }
    return value;
}

inline std::string Bytes(const platform::TMemoryStream& s) { return std::string(s.Data().begin(), s.Data().end()); }

// Hex text ("01 00 08 00") to bytes; blanks are ignored.
inline std::string FromHex(const std::string& hex)
{
    std::string out;
    int nibbles = 0;
    unsigned value = 0;
    for (char c : hex) {
        if (c == ' ') {
            continue;
        }
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++nibbles == 2) {
            out.push_back(static_cast<char>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

// A memory stream whose positions start at `base`, so that a header can be written "at" an
// offset beyond 4 GiB without a file that large.
class TOffsetStream : public platform::TMemoryStream
{
public:
    explicit TOffsetStream(int64_t base) : FBase(base) {}
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override
    {
        if (origin == platform::soBeginning) {
            offset -= FBase;
        }
        return platform::TMemoryStream::Seek(offset, origin) + FBase;
    }

private:
    int64_t FBase;
};

} // namespace record_test
