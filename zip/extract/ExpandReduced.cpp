// ExpandReduced.cpp -- methods 2 to 5: follower-set coding over a 144-escaped match stream, factors 1 to 4.
#include "zip/extract/LegacyDecoders.h"
#include "zip/extract/TLegacyBitReader.h"

#include <array>
#include <cstring>

namespace {

// Two layers of decoding share one loop: the previous symbol selects the follower set that turns
// bits into the next symbol, and a four-state machine turns symbols into literals or match copies.
// The sets stand ahead of the data, so all 256 are read before the first symbol. Decoded bytes
// gather in a circular window that goes to the run's output whenever it fills, and Finish must
// hand over the rest. The sets lie directly behind that window in the same buffer.
constexpr size_t WindowBytes = 16384; // the circular window, at the start of the run's window buffer
constexpr size_t WindowMask = WindowBytes - 1;
constexpr size_t SetBytes = 64; // room for one follower set; its 6-bit length allows 63
constexpr uint8_t Escape = 144;
static_assert(WindowBytes + 256 * SetBytes <= TExtractRun::WindowSize);

// Bits that index a follower set of n entries (n >= 1).
unsigned IndexBits(unsigned n)
{
    unsigned bits = 1;
    while ((1u << bits) < n) {
        ++bits;
    }
    return bits;
}

class TReduceWindow
{
public:
    TReduceWindow(TExtractRun& run, uint8_t* window) : FRun(run), FWindow(window)
    {
        // Zeros are what a match reaching back before the first byte of the entry must yield.
        std::memset(FWindow, 0, WindowBytes);
    }

    void Put(uint8_t b)
    {
        FWindow[FPos++] = b;
        if (FPos == WindowBytes) {
            Wrap();
        }
    }

    void Copy(size_t distance, unsigned length)
    {
        // The subtraction may wrap below zero; the mask still finds the slot because the window
        // size is a power of two: position 10 and distance 20 give 16374.
        size_t from = (FPos - distance) & WindowMask;
        while (length-- > 0) {
            // Copied byte by byte because source and target may overlap: distance 1 with length 5
            // repeats the last byte five times.
            FWindow[FPos++] = FWindow[from];
            from = (from + 1) & WindowMask;
            if (FPos == WindowBytes) {
                Wrap();
            }
        }
    }

    void Finish()
    {
        FRun.PutBytes(FWindow, FPos);
        FRun.FlushOutput();
    }

private:
    void Wrap()
    {
        FRun.PutBytes(FWindow, WindowBytes);
        FPos = 0;
    }

    TExtractRun& FRun;
    uint8_t* FWindow;
    size_t FPos = 0;
};

} // namespace

void ExpandReduced(TExtractRun& run)
{
    const unsigned factor = run.Entry().compression_method - 1u;
    if (factor < 1 || factor > 4) {
        return;
    }
    const unsigned lengthMask = 0xFFu >> factor;      // 0x7F, 0x3F, 0x1F, 0x0F
    const unsigned distanceMask = (1u << factor) - 1; // 1, 3, 7, 15
    const uint64_t size = run.Entry().uncompressed_size;

    uint8_t* const followers = run.Window() + WindowBytes;
    std::array<uint8_t, 256> setLength{};
    std::array<uint8_t, 256> setBits{};
    TLegacyBitReader in(run);
    for (int j = 255; j >= 0; --j) {
        const unsigned n = in.Bits(6);
        setLength[j] = static_cast<uint8_t>(n);
        setBits[j] = static_cast<uint8_t>(n == 0 ? 0 : IndexBits(n));
        for (unsigned i = 0; i < n; ++i) {
            followers[j * SetBytes + i] = static_cast<uint8_t>(in.Bits(8));
        }
    }

    TReduceWindow window(run, run.Window());
    uint64_t produced = 0;
    unsigned last = 0;
    int state = 0;
    unsigned v = 0;
    unsigned length = 0;
    while (produced < size && !run.InputOverrun()) {
        unsigned symbol;
        // An empty set has no flag bit in the stream, so its length is tested first and Bits(1) is
        // then not read.
        if (setLength[last] == 0 || in.Bits(1) == 1) {
            symbol = in.Bits(8);
        } else {
            const unsigned index = in.Bits(setBits[last]);
            if (index >= setLength[last]) {
                break; // a follower that the set does not have: damaged data
            }
            symbol = followers[last * SetBytes + index];
        }
        // Set for length and distance symbols too, since they select the next follower set just as
        // literals do.
        last = symbol;

        switch (state) {
        case 0:
            if (symbol != Escape) {
                window.Put(static_cast<uint8_t>(symbol));
                ++produced;
            } else {
                state = 1;
            }
            break;
        case 1:
            if (symbol == 0) {
                window.Put(Escape);
                ++produced;
                state = 0;
            } else {
                v = symbol;
                length = v & lengthMask;
                state = length == lengthMask ? 2 : 3;
            }
            break;
        case 2:
            length += symbol;
            state = 3;
            break;
        default: {
            // With factor 2, v = 0x85 and symbol 10, the top two bits give 2, so the distance is 2
            // * 256 + 10 + 1 = 523; the low six bits give length 5, copied as 8 bytes.
            const size_t distance = ((v >> (8 - factor)) & distanceMask) * 256 + symbol + 1;
            window.Copy(distance, length + 3);
            produced += length + 3;
            state = 0;
            break;
        }
        }
    }
    window.Finish();
}
