// ExpandDeflate64.cpp -- Deflate64 entries (method 9): deflate with a 64 KiB window, length code
// 285 taking 16 extra bits and distance codes 30 and 31, decoded here (zlib has no such mode).
#include "zip/extract/LibraryDecoders.h"

#include "zip/records/ZipExceptions.h"

#include <cstdint>
#include <memory>
#include <zlib.h>

namespace {

constexpr int MaxCodeBits = 15;
constexpr int LiteralCodes = 288;
constexpr int DistanceCodes = 32;
constexpr size_t WindowBytes = 65536;

// Base and extra bits of the length codes 257-285 and the distance codes 0-31.
constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t DistanceBase[DistanceCodes] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                  49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                  2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t DistanceExtra[DistanceCodes] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                  7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

[[noreturn]] void Damaged() { throw EZCompressionError(Z_DATA_ERROR); }

// A canonical Huffman code: how many codes each length has, and the symbols in code order.
struct TCode
{
    uint16_t Count[MaxCodeBits + 1] = {};
    uint16_t Symbol[LiteralCodes] = {};

    // Builds the code from each symbol's length (0: the symbol is unused). A set of lengths that
    // asks for more codes than there are is damage; one that leaves codes unused is taken, and
    // meeting an unused code is damage then.
    void Build(const uint8_t* lengths, int symbols)
    {
        for (uint16_t& c : Count) {
            c = 0;
        }
        for (int s = 0; s < symbols; ++s) {
            ++Count[lengths[s]];
        }
        int left = 1;
        for (int len = 1; len <= MaxCodeBits; ++len) {
            left = 2 * left - Count[len];
            if (left < 0) {
                Damaged();
            }
        }
        uint16_t offset[MaxCodeBits + 2] = {};
        for (int len = 1; len <= MaxCodeBits; ++len) {
            offset[len + 1] = static_cast<uint16_t>(offset[len] + Count[len]);
        }
        for (int s = 0; s < symbols; ++s) {
            if (lengths[s] != 0) {
                Symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s);
            }
        }
    }
};

class TDeflate64
{
public:
    explicit TDeflate64(TExtractRun& run) : FRun(run), FWindow(std::make_unique<uint8_t[]>(WindowBytes)) {}

    void Decode()
    {
        bool last = false;
        do {
            last = Bits(1) == 1;
            switch (Bits(2)) {
            case 0:
                StoredBlock();
                break;
            case 1:
                FixedBlock();
                break;
            case 2:
                DynamicBlock();
                break;
            default:
                Damaged();
            }
        } while (!last);
        FRun.FlushOutput();
    }

private:
    uint32_t Bits(int count)
    {
        while (FBitCount < count) {
            const int byte = FRun.ReadInputByte();
            if (byte == TExtractRun::EndOfData) {
                throw EZCompressionError(Z_BUF_ERROR); // the data ended inside the stream
            }
            FBitBuffer |= static_cast<uint32_t>(byte) << FBitCount;
            FBitCount += 8;
        }
        const uint32_t value = FBitBuffer & ((1u << count) - 1u);
        FBitBuffer >>= count;
        FBitCount -= count;
        return value;
    }

    int Symbol(const TCode& code)
    {
        // Codes are read from their first bit on; within a length they count up from `first`.
        int value = 0;
        int first = 0;
        int index = 0;
        for (int len = 1; len <= MaxCodeBits; ++len) {
            value |= static_cast<int>(Bits(1));
            const int count = code.Count[len];
            if (value - first < count) {
                return code.Symbol[index + value - first];
            }
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        Damaged();
    }

    void Put(uint8_t byte)
    {
        FWindow[FWritten % WindowBytes] = byte;
        ++FWritten;
        FRun.PutByte(byte);
    }

    void StoredBlock()
    {
        // The block starts at the next byte: the bits left over belong to the one before.
        FBitBuffer = 0;
        FBitCount = 0;
        const uint32_t length = Bits(16);
        if ((Bits(16) ^ 0xFFFFu) != length) {
            Damaged();
        }
        for (uint32_t i = 0; i < length; ++i) {
            Put(static_cast<uint8_t>(Bits(8)));
        }
    }

    void FixedBlock()
    {
        uint8_t lengths[LiteralCodes];
        for (int s = 0; s < LiteralCodes; ++s) {
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        }
        FLiterals.Build(lengths, LiteralCodes);
        for (uint8_t& len : lengths) {
            len = 5;
        }
        FDistances.Build(lengths, DistanceCodes);
        Codes();
    }

    void DynamicBlock()
    {
        const int literals = static_cast<int>(Bits(5)) + 257;
        const int distances = static_cast<int>(Bits(5)) + 1;
        const int codeLengths = static_cast<int>(Bits(4)) + 4;
        if (literals > 286) {
            Damaged();
        }
        uint8_t lengths[LiteralCodes + DistanceCodes] = {};
        for (int i = 0; i < codeLengths; ++i) {
            lengths[CodeLengthOrder[i]] = static_cast<uint8_t>(Bits(3));
        }
        TCode lengthCode;
        lengthCode.Build(lengths, 19);
        const int total = literals + distances;
        for (int i = 0; i < 19; ++i) {
            lengths[i] = 0;
        }
        for (int i = 0; i < total;) {
            const int symbol = Symbol(lengthCode);
            if (symbol < 16) {
                lengths[i++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t repeated = 0;
            int times = 0;
            if (symbol == 16) {
                if (i == 0) {
                    Damaged(); // nothing to repeat
                }
                repeated = lengths[i - 1];
                times = 3 + static_cast<int>(Bits(2));
            } else if (symbol == 17) {
                times = 3 + static_cast<int>(Bits(3));
            } else {
                times = 11 + static_cast<int>(Bits(7));
            }
            if (i + times > total) {
                Damaged();
            }
            while (times-- > 0) {
                lengths[i++] = repeated;
            }
        }
        if (lengths[256] == 0) {
            Damaged(); // a block that cannot end
        }
        FLiterals.Build(lengths, literals);
        FDistances.Build(lengths + literals, distances);
        Codes();
    }

    void Codes()
    {
        for (;;) {
            const int symbol = Symbol(FLiterals);
            if (symbol < 256) {
                Put(static_cast<uint8_t>(symbol));
                continue;
            }
            if (symbol == 256) {
                return;
            }
            const int l = symbol - 257;
            if (l >= 29) {
                Damaged();
            }
            const uint32_t length = LengthBase[l] + Bits(LengthExtra[l]);
            const int d = Symbol(FDistances);
            if (d >= DistanceCodes) {
                Damaged();
            }
            const uint32_t distance = DistanceBase[d] + Bits(DistanceExtra[d]);
            if (distance > FWritten || distance > WindowBytes) {
                Damaged(); // before the start of the data
            }
            for (uint32_t k = 0; k < length; ++k) {
                Put(FWindow[(FWritten - distance) % WindowBytes]);
            }
        }
    }

    TExtractRun& FRun;
    std::unique_ptr<uint8_t[]> FWindow;
    uint64_t FWritten = 0;
    uint32_t FBitBuffer = 0;
    int FBitCount = 0;
    TCode FLiterals;
    TCode FDistances;
};

} // namespace

void ExpandDeflate64(TExtractRun& run) { TDeflate64(run).Decode(); }
