// ExpandImploded.cpp -- method 6: 4K/8K sliding dictionary with two or three Shannon-Fano trees.
#include "zip/extract/LegacyDecoders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr size_t WindowBytes = 32768; // the circular window, whatever the dictionary size
constexpr size_t WindowMask = WindowBytes - 1;
constexpr uint16_t GpbfLargeDictionary = 0x0002;
constexpr uint16_t GpbfLiteralTree = 0x0004;
constexpr uint64_t LargeEntry = 200000; // from here on distances get a wider first-level table
constexpr unsigned MaxCodeLength = 16;

// Implode's own bit reader: it takes a byte only when it holds fewer bits than it needs, and past the end
// of the data it shifts in the last byte again.
class TImplodeBits
{
public:
    explicit TImplodeBits(TExtractRun& run) : FRun(run) {}

    void Need(unsigned n)
    {
        while (FCount < n) {
            const int b = FRun.ReadInputByte();
            if (b != TExtractRun::EndOfData) {
                FLast = static_cast<uint8_t>(b);
            }
            FBuffer |= static_cast<uint32_t>(FLast) << FCount;
            FCount += 8;
        }
    }
    uint32_t Peek() const { return FBuffer; }
    void Drop(unsigned n)
    {
        FBuffer >>= n;
        FCount -= n;
    }
    uint32_t Bits(unsigned n)
    {
        Need(n);
        const uint32_t value = FBuffer & ((1u << n) - 1u);
        Drop(n);
        return value;
    }

private:
    TExtractRun& FRun;
    uint32_t FBuffer = 0;
    unsigned FCount = 0;
    uint8_t FLast = 0;
};

// One lookup table entry. In the first level, Sub != 0 points to a second-level table of SubBits index bits
// that starts at Value; otherwise Value is the symbol and Length the code's bit count (0: no such code).
struct TCodeEntry
{
    uint16_t Value = 0;
    uint8_t Length = 0;
    uint8_t SubBits = 0;
    bool Sub = false;
};

class TShannonFanoTable
{
public:
    // Builds the table from one bit length per symbol; false for an over-subscribed or incomplete tree.
    // Throws std::bad_alloc when its memory cannot be obtained.
    bool Build(const uint8_t* lengths, unsigned count, unsigned firstBits);

    // Decodes one symbol; -1 for a bit pattern that has no code.
    int Decode(TImplodeBits& in) const
    {
        in.Need(FFirstBits);
        const TCodeEntry* e = &FEntries[in.Peek() & FFirstMask];
        if (e->Sub) {
            in.Need(FFirstBits + e->SubBits);
            e = &FEntries[e->Value + ((in.Peek() >> FFirstBits) & ((1u << e->SubBits) - 1u))];
        }
        if (e->Length == 0) {
            return -1;
        }
        in.Drop(e->Length);
        return e->Value;
    }

private:
    std::vector<TCodeEntry> FEntries;
    unsigned FFirstBits = 0;
    uint32_t FFirstMask = 0;
};

uint32_t Reverse(uint32_t code, unsigned bits)
{
    uint32_t r = 0;
    for (unsigned i = 0; i < bits; ++i) {
        r = (r << 1) | (code & 1u);
        code >>= 1;
    }
    return r;
}

bool TShannonFanoTable::Build(const uint8_t* lengths, unsigned count, unsigned firstBits)
{
    // The codes as the application note constructs them: symbols sorted by ascending bit length (stable),
    // then numbered from the last one down, each code MSB-aligned in 16 bits. The stream sends them
    // least significant bit first, so the table is indexed by the reversed code.
    std::array<uint16_t, 256> order{};
    unsigned n = 0;
    for (unsigned len = 1; len <= MaxCodeLength; ++len) {
        for (unsigned s = 0; s < count; ++s) {
            if (lengths[s] == len) {
                order[n++] = static_cast<uint16_t>(s);
            }
        }
    }
    std::array<uint32_t, 256> code{};
    uint32_t next = 0;
    uint32_t increment = 0;
    unsigned lastLength = 0;
    for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
        const unsigned s = order[static_cast<size_t>(i)];
        next += increment;
        if (lengths[s] != lastLength) {
            lastLength = lengths[s];
            increment = 1u << (16 - lastLength);
        }
        if (next + increment > 0x10000u) {
            return false; // over-subscribed
        }
        code[s] = Reverse(next >> (16 - lengths[s]), lengths[s]);
    }
    if (n == 0 || next + increment != 0x10000u) {
        return false; // incomplete
    }

    FFirstBits = firstBits;
    FFirstMask = (1u << firstBits) - 1u;
    const size_t firstSize = size_t{1} << firstBits;
    // Longest code below each first-level slot, to size its second-level table.
    std::vector<uint8_t> longest(firstSize, 0);
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] > firstBits) {
            uint8_t& l = longest[code[s] & FFirstMask];
            l = std::max(l, lengths[s]);
        }
    }
    size_t total = firstSize;
    for (size_t slot = 0; slot < firstSize; ++slot) {
        if (longest[slot] != 0) {
            total += size_t{1} << (longest[slot] - firstBits);
        }
    }
    FEntries.assign(total, TCodeEntry{});
    size_t base = firstSize;
    for (size_t slot = 0; slot < firstSize; ++slot) {
        if (longest[slot] != 0) {
            TCodeEntry& e = FEntries[slot];
            e.Sub = true;
            e.SubBits = static_cast<uint8_t>(longest[slot] - firstBits);
            e.Value = static_cast<uint16_t>(base);
            base += size_t{1} << e.SubBits;
        }
    }
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        const TCodeEntry entry{static_cast<uint16_t>(s), static_cast<uint8_t>(len), 0, false};
        if (len <= firstBits) {
            for (size_t i = code[s]; i < firstSize; i += size_t{1} << len) {
                FEntries[i] = entry;
            }
        } else {
            const TCodeEntry& sub = FEntries[code[s] & FFirstMask];
            const size_t subSize = size_t{1} << sub.SubBits;
            for (size_t i = code[s] >> firstBits; i < subSize; i += size_t{1} << (len - firstBits)) {
                FEntries[sub.Value + i] = entry;
            }
        }
    }
    return true;
}

// Reads one byte-aligned tree description into bit lengths; false when it does not describe exactly
// `count` codes or the data ends inside it.
bool ReadTreeLengths(TExtractRun& run, uint8_t* lengths, unsigned count)
{
    const int size = run.ReadInputByte();
    if (size == TExtractRun::EndOfData) {
        return false;
    }
    unsigned filled = 0;
    for (int i = 0; i <= size; ++i) {
        const int b = run.ReadInputByte();
        if (b == TExtractRun::EndOfData) {
            return false;
        }
        const unsigned repeat = (static_cast<unsigned>(b) >> 4) + 1;
        const uint8_t length = static_cast<uint8_t>((b & 0x0F) + 1);
        if (filled + repeat > count) {
            return false;
        }
        std::memset(lengths + filled, length, repeat);
        filled += repeat;
    }
    return filled == count;
}

} // namespace

void ExpandImploded(TExtractRun& run)
{
    const TExtractEntry& entry = run.Entry();
    const bool literalTree = (entry.general_purpose_bit_flag & GpbfLiteralTree) != 0;
    const unsigned lowDistanceBits = (entry.general_purpose_bit_flag & GpbfLargeDictionary) ? 7 : 6;
    const unsigned minMatch = literalTree ? 3 : 2;

    std::array<uint8_t, 256> literalLengths{};
    std::array<uint8_t, 64> lengthLengths{};
    std::array<uint8_t, 64> distanceLengths{};
    if ((literalTree && !ReadTreeLengths(run, literalLengths.data(), 256)) ||
        !ReadTreeLengths(run, lengthLengths.data(), 64) || !ReadTreeLengths(run, distanceLengths.data(), 64)) {
        run.FlushOutput();
        return;
    }

    TShannonFanoTable literals;
    TShannonFanoTable lengths;
    TShannonFanoTable distances;
    try {
        if ((literalTree && !literals.Build(literalLengths.data(), 256, 9)) ||
            !lengths.Build(lengthLengths.data(), 64, 7) ||
            !distances.Build(distanceLengths.data(), 64, entry.compressed_size > LargeEntry ? 8 : 7)) {
            run.FlushOutput();
            return;
        }
    } catch (const std::bad_alloc&) {
        run.ShowOutOfMemory();
        run.FlushOutput();
        return;
    }

    uint8_t* const window = run.Window();
    // Zeros are what a match reaching back before the first byte of the entry must yield.
    std::memset(window, 0, WindowBytes);
    size_t pos = 0;
    TImplodeBits in(run);
    uint64_t produced = 0;
    const uint64_t size = entry.uncompressed_size;
    while (produced < size && !run.InputOverrun()) {
        if (in.Bits(1) != 0) {
            int literal;
            if (literalTree) {
                literal = literals.Decode(in);
                if (literal < 0) {
                    break;
                }
            } else {
                literal = static_cast<int>(in.Bits(8));
            }
            window[pos++] = static_cast<uint8_t>(literal);
            ++produced;
            if (pos == WindowBytes) {
                run.PutBytes(window, WindowBytes);
                pos = 0;
            }
            continue;
        }
        const uint32_t low = in.Bits(lowDistanceBits);
        const int high = distances.Decode(in);
        const int lengthCode = high < 0 ? -1 : lengths.Decode(in);
        if (lengthCode < 0) {
            break;
        }
        unsigned length = static_cast<unsigned>(lengthCode) + minMatch;
        if (lengthCode == 63) {
            length += in.Bits(8);
        }
        const size_t distance = (static_cast<size_t>(high) << lowDistanceBits) + low + 1;
        size_t from = (pos - distance) & WindowMask;
        produced += length;
        while (length > 0) {
            // Copy in runs that stop at the end of the window on either side; overlapping runs (distance
            // shorter than the length) must go byte by byte to repeat the pattern.
            const size_t run1 = std::min<size_t>({length, WindowBytes - pos, WindowBytes - from});
            if (from + run1 <= pos || pos + run1 <= from) {
                std::memcpy(window + pos, window + from, run1);
            } else {
                for (size_t i = 0; i < run1; ++i) {
                    window[pos + i] = window[from + i];
                }
            }
            pos += run1;
            from = (from + run1) & WindowMask;
            length -= static_cast<unsigned>(run1);
            if (pos == WindowBytes) {
                run.PutBytes(window, WindowBytes);
                pos = 0;
            }
        }
    }
    run.PutBytes(window, pos);
    run.FlushOutput();
}
