// ExpandBzip2.cpp -- BZip2 entries (method 12) through libbz2.
#include "zip/extract/LibraryDecoders.h"

#include "zip/extract/DecoderInput.h"
#include "zip/records/ScopeExit.h"
#include "zip/records/ZipExceptions.h"

#include <bzlib.h>
#include <zlib.h>

// Feeds the entry's compressed pieces to libbz2, which decompresses into the run's output buffer,
// flushed after every successful call. The unread tail of a piece carries over to the next call
// and the next stream. Failures leave as EZCompressionError with zlib codes.
void ExpandBzip2(TExtractRun& run)
{
    TInputPiece piece = NextInputPiece(run);
    // Parallel compressors write one stream after another; each is decoded in turn.
    do {
        // Zeroed allocator pointers make libbz2 use malloc and free.
        bz_stream bz = {};
        const int init = BZ2_bzDecompressInit(&bz, 0, 0);
        if (init != BZ_OK) {
            throw EZCompressionError(init == BZ_MEM_ERROR ? Z_MEM_ERROR : Z_STREAM_ERROR);
        }
        // Declared inside the loop, so each stream's state is released before the next begins,
        // also on a throw.
        TScopeExit end([&] { BZ2_bzDecompressEnd(&bz); });
        int r = BZ_OK;
        do {
            if (piece.Size == 0) {
                piece = NextInputPiece(run);
                if (piece.Size == 0) {
                    throw EZCompressionError(Z_BUF_ERROR); // the data ended inside the stream
                }
            }
            bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(piece.Data));
            bz.avail_in = static_cast<unsigned>(piece.Size);
            bz.next_out = reinterpret_cast<char*>(run.OutputBuffer());
            bz.avail_out = TExtractRun::ChunkSize;
            r = BZ2_bzDecompress(&bz);
            if (r == BZ_MEM_ERROR) {
                throw EZCompressionError(Z_MEM_ERROR);
            }
            if (r != BZ_OK && r != BZ_STREAM_END) {
                throw EZCompressionError(Z_DATA_ERROR);
            }
            // With 100 bytes given and 30 left unread, Data moves on by 70 and Size becomes 30.
            piece.Data += piece.Size - bz.avail_in;
            piece.Size = bz.avail_in;
            FlushDecoded(run, TExtractRun::ChunkSize - bz.avail_out);
        } while (r != BZ_STREAM_END);
        // A stream may end exactly with its piece; without this refill the header test would miss
        // a stream that follows.
        if (piece.Size == 0) {
            piece = NextInputPiece(run);
        }
    } while (piece.Size >= 3 && piece.Data[0] == 'B' && piece.Data[1] == 'Z' && piece.Data[2] == 'h');
}
