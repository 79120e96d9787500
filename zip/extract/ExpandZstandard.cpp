// ExpandZstandard.cpp -- Zstandard entries (method 93) through libzstd.
#include "zip/extract/LibraryDecoders.h"

#include "zip/extract/DecoderInput.h"
#include "zip/records/ScopeExit.h"
#include "zip/records/ZipExceptions.h"

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

void ExpandZstandard(TExtractRun& run)
{
    ZSTD_DStream* zs = ZSTD_createDStream();
    if (!zs) {
        throw EZCompressionError(Z_MEM_ERROR);
    }
    TScopeExit end([&] { ZSTD_freeDStream(zs); });
    // libzstd's own bound on the window (128 MiB) stays: a frame that asks for more is refused.
    TInputPiece piece;
    size_t left = 1;   // what the frame being decoded still needs; 0 between frames
    bool full = false; // the last call filled the output: more may wait inside the decoder
    for (;;) {
        if (piece.Size == 0 && !full) {
            piece = NextInputPiece(run);
            if (piece.Size == 0) {
                break;
            }
        }
        ZSTD_inBuffer in = {piece.Data, piece.Size, 0};
        ZSTD_outBuffer out = {run.OutputBuffer(), TExtractRun::ChunkSize, 0};
        left = ZSTD_decompressStream(zs, &out, &in);
        if (ZSTD_isError(left)) {
            throw EZCompressionError(ZSTD_getErrorCode(left) == ZSTD_error_memory_allocation ? Z_MEM_ERROR
                                                                                             : Z_DATA_ERROR);
        }
        piece.Data += in.pos;
        piece.Size -= in.pos;
        full = out.pos == out.size;
        FlushDecoded(run, out.pos);
    }
    if (left != 0) {
        throw EZCompressionError(Z_BUF_ERROR); // the data ended inside a frame
    }
}
