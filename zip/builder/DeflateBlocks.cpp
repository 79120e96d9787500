// DeflateBlocks.cpp -- a walk through a deflate stream's blocks: every code read, nothing written.
#include "zip/builder/DeflateBlocks.h"

#include <cstring>

namespace {

constexpr unsigned MaxBits = 15;
constexpr unsigned FastBits = 12;

// The bits of the stream, lowest first, in a 64-bit buffer that holds at least 56 after Refill.
class TBitReader
{
public:
    TBitReader(const uint8_t* data, size_t size) : FStart(data), FNext(data), FEnd(data + size) {}

    void Refill()
    {
        if (FEnd - FNext >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, FNext, 8);
            FBuffer |= word << FCount;
            FNext += (63 - FCount) >> 3;
            FCount |= 56;
            return;
        }
        while (FCount <= 56) {
            if (FNext < FEnd) {
                FBuffer |= static_cast<uint64_t>(*FNext++) << FCount;
            } else {
                FPast += 8; // zero bits past the end; Position tells they were taken
            }
            FCount += 8;
        }
    }
    uint32_t Peek(unsigned bits) const { return static_cast<uint32_t>(FBuffer & ((uint64_t(1) << bits) - 1)); }
    void Drop(unsigned bits)
    {
        FBuffer >>= bits;
        FCount -= bits;
    }
    uint32_t Take(unsigned bits)
    {
        const uint32_t value = Peek(bits);
        Drop(bits);
        return value;
    }
    // Bits from the start to the next one to be taken.
    uint64_t Position() const { return static_cast<uint64_t>(FNext - FStart) * 8 + FPast - FCount; }
    uint64_t Size() const { return static_cast<uint64_t>(FEnd - FStart) * 8; }
    // More bits were taken than the stream holds (only zeros past its end can have been).
    bool Overrun() const { return FPast != 0 && Position() > Size(); }
    // To the next byte boundary: the buffer holds whole bytes, so what is left of one is FCount % 8.
    void Align() { Drop(FCount % 8); }

private:
    const uint8_t* FStart;
    const uint8_t* FNext;
    const uint8_t* FEnd;
    uint64_t FBuffer = 0;
    unsigned FCount = 0;
    uint64_t FPast = 0;
};

// A canonical Huffman code: codes of up to FastBits bits through one table, longer ones the slow way.
class THuffman
{
public:
    // False when the lengths give more codes than bits allow. An incomplete code is taken (deflate
    // allows it for one distance code); its missing codes fail when read.
    bool Build(const uint8_t* lengths, unsigned symbols)
    {
        std::memset(FCount, 0, sizeof FCount);
        for (unsigned s = 0; s < symbols; ++s) {
            ++FCount[lengths[s]];
        }
        FCount[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= MaxBits; ++len) {
            left = (left << 1) - FCount[len];
            if (left < 0) {
                return false;
            }
        }
        uint16_t offsets[MaxBits + 2] = {};
        for (unsigned len = 1; len <= MaxBits; ++len) {
            offsets[len + 1] = static_cast<uint16_t>(offsets[len] + FCount[len]);
        }
        for (unsigned s = 0; s < symbols; ++s) {
            if (lengths[s] != 0) {
                FSorted[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
            }
        }
        std::memset(FFast, 0, sizeof FFast);
        uint32_t code = 0;
        unsigned index = 0;
        for (unsigned len = 1; len <= FastBits; ++len) {
            for (unsigned i = 0; i < FCount[len]; ++i, ++code, ++index) {
                uint32_t reversed = 0;
                for (unsigned b = 0; b < len; ++b) {
                    reversed |= ((code >> b) & 1u) << (len - 1 - b);
                }
                const auto entry = static_cast<uint16_t>(FSorted[index] | (len << 9));
                for (uint32_t at = reversed; at < (1u << FastBits); at += 1u << len) {
                    FFast[at] = entry;
                }
            }
            code <<= 1;
        }
        return true;
    }

    // The next symbol, or -1 for a code that is not there. The reader holds at least 15 bits.
    int Decode(TBitReader& bits) const
    {
        const uint16_t entry = FFast[bits.Peek(FastBits)];
        if (entry != 0) {
            bits.Drop(entry >> 9);
            return entry & 511;
        }
        uint32_t peek = bits.Peek(MaxBits);
        int code = 0;
        int first = 0;
        int index = 0;
        for (unsigned len = 1; len <= MaxBits; ++len) {
            code |= static_cast<int>(peek & 1u);
            peek >>= 1;
            const int count = FCount[len];
            if (code - count < first) {
                bits.Drop(len);
                return FSorted[index + (code - first)];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    uint16_t FFast[1u << FastBits] = {}; // symbol | length << 9; 0 where the code is longer or missing
    uint16_t FCount[MaxBits + 1] = {};
    uint16_t FSorted[320] = {};
};

constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The symbols of one coded block, up to its end code.
bool WalkSymbols(TBitReader& bits, const THuffman& literals, const THuffman& distances)
{
    for (;;) {
        bits.Refill();
        if (bits.Overrun()) {
            return false; // the bytes ran out inside the block
        }
        const int symbol = literals.Decode(bits);
        if (symbol < 256) {
            if (symbol < 0) {
                return false;
            }
            continue;
        }
        if (symbol == 256) {
            return true;
        }
        if (symbol > 285) {
            return false;
        }
        bits.Drop(LengthExtra[symbol - 257]);
        const int distance = distances.Decode(bits);
        if (distance < 0 || distance > 29) {
            return false;
        }
        bits.Refill();
        bits.Drop(DistanceExtra[distance]);
    }
}

bool ReadDynamicCodes(TBitReader& bits, THuffman& literals, THuffman& distances)
{
    bits.Refill();
    const unsigned nlen = bits.Take(5) + 257;
    const unsigned ndist = bits.Take(5) + 1;
    const unsigned ncode = bits.Take(4) + 4;
    if (nlen > 286 || ndist > 30) {
        return false;
    }
    uint8_t codeLengths[19] = {};
    for (unsigned i = 0; i < ncode; ++i) {
        bits.Refill();
        codeLengths[CodeLengthOrder[i]] = static_cast<uint8_t>(bits.Take(3));
    }
    THuffman lengthCode;
    if (!lengthCode.Build(codeLengths, 19)) {
        return false;
    }
    uint8_t lengths[286 + 30] = {};
    for (unsigned at = 0; at < nlen + ndist;) {
        bits.Refill();
        const int symbol = lengthCode.Decode(bits);
        if (symbol < 0) {
            return false;
        }
        if (symbol < 16) {
            lengths[at++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat = 0;
        if (symbol == 16) {
            if (at == 0) {
                return false;
            }
            value = lengths[at - 1];
            repeat = 3 + bits.Take(2);
        } else if (symbol == 17) {
            repeat = 3 + bits.Take(3);
        } else {
            repeat = 11 + bits.Take(7);
        }
        if (at + repeat > nlen + ndist) {
            return false;
        }
        while (repeat-- > 0) {
            lengths[at++] = value;
        }
    }
    return lengths[256] != 0 && literals.Build(lengths, nlen) && distances.Build(lengths + nlen, ndist);
}

} // namespace

bool FindFinalBlock(const uint8_t* data, size_t size, uint64_t& finalHeader, uint64_t& end)
{
    TBitReader bits(data, size);
    THuffman literals;
    THuffman distances;
    bool fixedReady = false;
    for (;;) {
        bits.Refill();
        const uint64_t header = bits.Position();
        const bool final = bits.Take(1) != 0;
        const unsigned type = bits.Take(2);
        if (type == 0) {
            bits.Align();
            bits.Refill();
            const uint32_t length = bits.Take(16);
            const uint32_t complement = bits.Take(16);
            if ((length ^ 0xFFFF) != complement || bits.Position() + uint64_t(length) * 8 > bits.Size()) {
                return false;
            }
            // Whole bytes: past the buffer, then on from there.
            uint32_t left = length;
            while (left > 0) {
                const unsigned step = left > 4 ? 4 : left;
                bits.Refill();
                bits.Drop(8 * step);
                left -= step;
            }
        } else if (type == 1) {
            if (!fixedReady) {
                uint8_t lengths[288 + 30];
                std::memset(lengths, 8, 144);
                std::memset(lengths + 144, 9, 112);
                std::memset(lengths + 256, 7, 24);
                std::memset(lengths + 280, 8, 8);
                std::memset(lengths + 288, 5, 30);
                literals.Build(lengths, 288);
                distances.Build(lengths + 288, 30);
                fixedReady = true;
            }
            if (!WalkSymbols(bits, literals, distances)) {
                return false;
            }
        } else if (type == 2) {
            fixedReady = false;
            if (!ReadDynamicCodes(bits, literals, distances) || !WalkSymbols(bits, literals, distances)) {
                return false;
            }
        } else {
            return false;
        }
        if (bits.Position() > bits.Size()) {
            return false;
        }
        if (final) {
            finalHeader = header;
            end = bits.Position();
            // Only the padding of the last byte may follow.
            return (bits.Size() - end) < 8;
        }
    }
}
