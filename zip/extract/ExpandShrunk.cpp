// ExpandShrunk.cpp -- method 1: dynamic LZW with code sizes 9 to 13 and partial clearing.
#include "zip/extract/LegacyDecoders.h"
#include "zip/extract/TLegacyBitReader.h"

#include <array>
#include <cstring>
#include <memory> // std::uninitialized_fill_n

namespace {

constexpr int FirstFreeCode = 257;
constexpr int MaxCodes = 8192; // codes 0 to 8191
constexpr unsigned MinCodeSize = 9;
constexpr unsigned MaxCodeSize = 13;
constexpr int StackSize = 8192;
constexpr int16_t FreeCode = -1;

// The tables live in the run's window buffer, one after the other.
struct TShrinkTables
{
    int16_t* Prefix; // MaxCodes + 1 entries; FreeCode marks a code that stands for nothing
    uint8_t* Suffix; // MaxCodes + 1 entries
    uint8_t* Stack;  // StackSize bytes; a string is built backwards from its end
};
static_assert((MaxCodes + 1) * sizeof(int16_t) + (MaxCodes + 1) + StackSize <= TExtractRun::WindowSize);

TShrinkTables PlaceTables(uint8_t* window)
{
    TShrinkTables t{};
    // The window is raw byte storage; the prefix entries are created in it as int16_t objects.
    t.Prefix = reinterpret_cast<int16_t*>(window);
    std::uninitialized_fill_n(t.Prefix, MaxCodes + 1, FreeCode);
    t.Suffix = window + (MaxCodes + 1) * sizeof(int16_t);
    t.Stack = t.Suffix + (MaxCodes + 1);
    for (int c = 0; c < FirstFreeCode; ++c) {
        t.Prefix[c] = 0; // the byte codes and the control code are never free
        t.Suffix[c] = static_cast<uint8_t>(c);
    }
    return t;
}

// Frees every code above 256 that no other code uses as its prefix (the leaves of the string tree) and
// answers the lowest free code.
int PartialClear(const TShrinkTables& t)
{
    std::array<uint8_t, MaxCodes> isPrefix{};
    for (int c = FirstFreeCode; c < MaxCodes; ++c) {
        const int p = t.Prefix[c];
        if (p >= FirstFreeCode) {
            isPrefix[p] = 1;
        }
    }
    for (int c = FirstFreeCode; c < MaxCodes; ++c) {
        if (!isPrefix[c]) {
            t.Prefix[c] = FreeCode;
        }
    }
    int next = FirstFreeCode;
    while (next < MaxCodes && t.Prefix[next] != FreeCode) {
        ++next;
    }
    return next;
}

// Walks `code` back to its first byte, pushing the suffixes below `top`; answers where the string starts
// in the stack, or -1 when the chain is broken or longer than the stack (damaged data).
int BuildString(const TShrinkTables& t, int code, int top)
{
    int sp = top;
    while (code >= FirstFreeCode) {
        if (sp == 0) {
            return -1;
        }
        t.Stack[--sp] = t.Suffix[code];
        code = t.Prefix[code];
        if (code < 0 || code == FirstFreeCode - 1) {
            return -1;
        }
    }
    if (sp == 0) {
        return -1;
    }
    t.Stack[--sp] = static_cast<uint8_t>(code);
    return sp;
}

} // namespace

void ExpandShrunk(TExtractRun& run)
{
    const TShrinkTables t = PlaceTables(run.Window());
    TLegacyBitReader in(run);
    unsigned codeSize = MinCodeSize;

    int oldCode = static_cast<int>(in.Bits(codeSize));
    if (in.End() || oldCode >= FirstFreeCode - 1) {
        run.FlushOutput();
        return;
    }
    uint8_t lastChar = static_cast<uint8_t>(oldCode);
    run.PutByte(lastChar);
    int nextFree = FirstFreeCode;

    for (;;) {
        int code = static_cast<int>(in.Bits(codeSize));
        if (in.End()) {
            break;
        }
        bool damaged = false;
        while (code == FirstFreeCode - 1) {
            const uint32_t subcode = in.Bits(codeSize);
            if (in.End()) {
                break;
            }
            if (subcode == 1) {
                if (codeSize == MaxCodeSize) {
                    damaged = true;
                    break;
                }
                ++codeSize;
            } else if (subcode == 2) {
                nextFree = PartialClear(t);
            }
            code = static_cast<int>(in.Bits(codeSize));
            if (in.End()) {
                break;
            }
        }
        if (damaged || in.End()) {
            break;
        }

        int start;
        if (code >= FirstFreeCode && t.Prefix[code] == FreeCode) {
            // Not defined yet: the old string followed by its own first byte.
            t.Stack[StackSize - 1] = lastChar;
            start = BuildString(t, oldCode, StackSize - 1);
        } else {
            start = BuildString(t, code, StackSize);
        }
        if (start < 0) {
            break;
        }
        lastChar = t.Stack[start];
        const size_t length = static_cast<size_t>(StackSize - start);
        if (length <= run.OutSpace()) {
            std::memcpy(run.OutputBuffer() + run.OutCount(), t.Stack + start, length);
            run.SetOutCount(run.OutCount() + length);
            if (run.OutSpace() == 0) {
                run.FlushOutput();
            }
        } else {
            run.PutBytes(t.Stack + start, length);
        }

        if (nextFree < MaxCodes) {
            t.Prefix[nextFree] = static_cast<int16_t>(oldCode);
            t.Suffix[nextFree] = lastChar;
            do {
                ++nextFree;
            } while (nextFree < MaxCodes && t.Prefix[nextFree] != FreeCode);
        }
        oldCode = code;
    }
    run.FlushOutput();
}
