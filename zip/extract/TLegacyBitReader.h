// TLegacyBitReader.h -- least-significant-bit-first reader over a run's bytes, for Shrink and Reduce.
#pragma once

#include "zip/extract/TExtractRun.h"

#include <cstdint>

class TLegacyBitReader
{
public:
    explicit TLegacyBitReader(TExtractRun& run) : FRun(run) {}

    // The low n bits (n <= 16) of the stream, dropped afterwards. Missing bits at the end read as 0.
    // Refilling happens only when fewer than n bits are held, so a stream whose last code ends exactly at
    // its last byte is read without raising the end flag.
    uint32_t Bits(unsigned n)
    {
        if (FCount < n) {
            Refill();
        }
        const uint32_t value = FBuffer & ((1u << n) - 1u);
        if (FCount >= n) {
            FBuffer >>= n;
            FCount -= n;
        } else {
            FBuffer = 0;
            FCount = 0;
        }
        return value;
    }

    // Set when a refill got no byte at all: the compressed data is used up.
    bool End() const { return FEnd; }

private:
    void Refill()
    {
        bool gotByte = false;
        while (FCount < 25) {
            const int b = FRun.ReadInputByte();
            if (b == TExtractRun::EndOfData) {
                break;
            }
            FBuffer |= static_cast<uint32_t>(b) << FCount;
            FCount += 8;
            gotByte = true;
        }
        if (!gotByte) {
            FEnd = true;
        }
    }

    TExtractRun& FRun;
    uint32_t FBuffer = 0;
    uint16_t FCount = 0;
    bool FEnd = false;
};
