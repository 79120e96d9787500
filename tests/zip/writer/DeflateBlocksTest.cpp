// DeflateBlocksTest.cpp -- the walk through a deflate stream's blocks finds the final block where zlib,
// inflating the stream, finds it; a stream cut short or not deflate is refused.
#include "zip/builder/DeflateBlocks.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// zlib's answer: inflate stopping at every block boundary.
bool ZlibFinalBlock(const Bytes& stream, uint64_t& header, uint64_t& end)
{
    // The negative window size makes zlib expect raw deflate with no zlib header or checksum, the
    // form both compressors below produce.
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        return false;
    }
    // The inflated data itself is never looked at, so every round overwrites the same 64 KiB. When
    // a block inflates to more than that, inflate returns without the boundary flag and the loop
    // simply goes on.
    Bytes out(1 << 16);
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    // Zero is already the answer for a stream of one block: with raw deflate zlib makes no stop
    // before the first header, which sits at bit 0.
    header = 0;
    end = 0;
    int rc = Z_OK;
    for (;;) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // A cut stream ends the loop with Z_BUF_ERROR and a damaged one with Z_DATA_ERROR. Only
        // Z_STREAM_END counts as success after the loop.
        rc = inflate(&z, Z_BLOCK);
        if (rc != Z_OK) {
            break;
        }
        if (z.data_type & 128) {
            // Positions are in bits, since blocks need not start on a byte. With 3 bytes consumed
            // and 5 bits of the last one unused, the boundary is at 3 * 8 - 5 = 19. Flag 64 marks
            // the end of the final block; any other boundary is where the next block starts, so
            // the last one stored in header is the final block's.
            const uint64_t at = static_cast<uint64_t>(stream.size() - z.avail_in) * 8 - (z.data_type & 7);
            (z.data_type & 64 ? end : header) = at;
        }
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

Bytes Libdeflate(const std::string& data, int level)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    // The bound covers the worst case, so compression can't fail for lack of room; the buffer is
    // then cut to the size really written.
    Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// zlib's own stream, flushed every `every` bytes so that it holds many blocks of every kind.
Bytes Zlib(const std::string& data, int level, size_t every)
{
    z_stream z{};
    // Level 1 doubles as the switch to fixed Huffman codes; the other levels let zlib choose the
    // block type.
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, level == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    // deflateBound assumes a single finishing call, so each flushed piece gets 64 bytes more:
    // 200000 bytes in pieces of 7000 add 64 * 29.
    Bytes out(deflateBound(&z, data.size()) + 64 * (data.size() / every + 1));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The test for zero gives empty data one pass too, so that Z_FINISH still writes a final
    // block.
    for (size_t at = 0; at < data.size() || at == 0; at += every) {
        const size_t n = std::min(every, data.size() - at);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
        z.avail_in = static_cast<uInt>(n);
        deflate(&z, at + n >= data.size() ? Z_FINISH : Z_FULL_FLUSH);
        if (n == 0) {
            break;
        }
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Text(size_t size, unsigned seed)
{
    static const char* const words[] = {"elev ", "klasse ", "rapport ", "vurdering ", "skole ", "\n", "fag "};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        text += words[rng() % 7];
        if (rng() % 5 == 0) {
            text += std::to_string(rng() % 100000);
        }
    }
    // Whole words overshoot the size, so the tail is cut off.
    text.resize(size);
    return text;
}

std::string Mixed(size_t size)
{
    std::string data = Text(size / 2, 3);
    data += testing_support::RandomBytes(size / 4, 4);
    data += std::string(size / 8, 'a');
    // The last part takes whatever is left, so rounding in the divisions can't change the total.
    data += Text(size - data.size(), 5);
    return data;
}

struct TStreamCase
{
    const char* label;
    // The captureless lambdas convert to this plain pointer, so a stream is built only when its
    // case runs.
    Bytes (*make)();
};

const TStreamCase StreamCases[] = {
    {"libdeflate, empty", [] { return Libdeflate("", 6); }},
    {"libdeflate, one byte", [] { return Libdeflate("x", 6); }},
    {"libdeflate 1, text", [] { return Libdeflate(Text(600000, 1), 1); }},
    {"libdeflate 6, text", [] { return Libdeflate(Text(1 << 20, 2), 6); }},
    {"libdeflate 12, text", [] { return Libdeflate(Text(300000, 6), 12); }},
    {"libdeflate 6, random (stored blocks)", [] { return Libdeflate(testing_support::RandomBytes(300000, 7), 6); }},
    {"libdeflate 6, mixed", [] { return Libdeflate(Mixed(1 << 20), 6); }},
    {"zlib 1, fixed codes, flushed", [] { return Zlib(Text(200000, 8), 1, 7000); }},
    {"zlib 6, mixed, flushed", [] { return Zlib(Mixed(400000), 6, 50000); }},
    {"zlib 9, one run", [] { return Zlib(std::string(100000, 'z'), 9, 1 << 20); }},
};

TEST(DeflateBlocksTest, FinalBlockIsWhereZlibFindsIt)
{
    for (const TStreamCase& c : StreamCases) {
        SCOPED_TRACE(c.label);
        const Bytes stream = c.make();
        uint64_t header = 0;
        uint64_t end = 0;
        uint64_t zlibHeader = 0;
        uint64_t zlibEnd = 0;
        // zlib must accept the stream first; otherwise there would be no positions to compare
        // with.
        ASSERT_TRUE(ZlibFinalBlock(stream, zlibHeader, zlibEnd));
        ASSERT_TRUE(FindFinalBlock(stream.data(), stream.size(), header, end));
        EXPECT_EQ(header, zlibHeader);
        EXPECT_EQ(end, zlibEnd);
    }
}

TEST(DeflateBlocksTest, StreamCutShortOrNotDeflateIsRefused)
{
    const Bytes whole = Libdeflate(Mixed(1 << 19), 6);
    uint64_t header = 0;
    uint64_t end = 0;
    // The cuts run from inside the first block's header to just one byte missing at the end.
    for (const size_t cut : {size_t(1), size_t(2), whole.size() / 3, whole.size() - 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(FindFinalBlock(part.data(), part.size(), header, end));
    }
    // A stored block whose length and complement disagree, and the reserved block type 3.
    const Bytes badStored = {0x01, 0x05, 0x00, 0xFA, 0xFE, 'a', 'b', 'c', 'd', 'e'};
    // The first byte sets the final bit and type 0. The length reads 0x0005, whose complement is
    // 0xFFFA, but the bytes FA FE give 0xFEFA.
    EXPECT_FALSE(FindFinalBlock(badStored.data(), badStored.size(), header, end));
    // The low three bits of 0x07 are the final bit and both type bits, hence type 3.
    const Bytes reserved = {0x07, 0x00};
    EXPECT_FALSE(FindFinalBlock(reserved.data(), reserved.size(), header, end));
    // Bytes left after the final block are no part of it.
    Bytes longer = Libdeflate("x", 6);
    longer.push_back(0);
    EXPECT_FALSE(FindFinalBlock(longer.data(), longer.size(), header, end));
}

} // namespace
