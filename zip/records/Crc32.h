// Crc32.h -- the CRC-32 of ZIP entries, with ISA-L's folding code where it is built in (about three
// times zlib's speed here; both give the same value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <zlib.h>
#ifdef LARKOT_HAVE_ISAL
#include <isa-l/crc.h>
#endif

// The CRC of `crc`'s data followed by count bytes of data; 0 is the CRC of nothing.
inline uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, size_t count)
{
#ifdef LARKOT_HAVE_ISAL
    return crc32_gzip_refl(crc, data, count);
#else
    return static_cast<uint32_t>(::crc32(crc, data, static_cast<uInt>(count)));
#endif
}
