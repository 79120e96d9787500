// DecoderInput.h -- the compressed bytes of an entry by pieces, for the decoders that take a buffer.
#pragma once

#include "zip/extract/TExtractRun.h"

#include <cstddef>
#include <cstdint>

struct TInputPiece
{
    const uint8_t* Data = nullptr;
    size_t Size = 0; // 0: the compressed bytes are used up
};

// What is left in the run's input buffer, else the next chunk. The bytes stay valid until the
// next call.
inline TInputPiece NextInputPiece(TExtractRun& run)
{
    if (run.InCount() > 0) {
        const TInputPiece rest{run.InPos(), run.InCount()};
        run.ResetInput();
        return rest;
    }
    if (run.ReadInputByte() == TExtractRun::EndOfData) {
        return {};
    }
    const TInputPiece chunk{run.InPos() - 1, run.InCount() + 1};
    run.ResetInput();
    return chunk;
}

// Hands the output buffer's first `count` bytes to the run and empties it.
inline void FlushDecoded(TExtractRun& run, size_t count)
{
    run.SetOutCount(count);
    run.FlushOutput();
}
