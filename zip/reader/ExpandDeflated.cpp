// ExpandDeflated.cpp -- raw inflate of a deflated entry through zlib.
#include "zip/reader/ModernDecoders.h"

#include "zip/reader/ScopeExit.h"
#include "zip/records/ZipExceptions.h"

#include <zlib.h>

namespace {

// Takes the next input chunk: ReadInputByte refills the buffer and takes its first byte, so the chunk
// is that byte plus what is left behind it.
uInt NextChunk(TExtractRun& run)
{
    run.ResetInput();
    if (run.ReadInputByte() == TExtractRun::EndOfData) {
        return 0;
    }
    return static_cast<uInt>(run.InCount() + 1);
}

} // namespace

void ExpandDeflated(TExtractRun& run)
{
    z_stream zs = {};
    zs.next_out = run.OutputBuffer();
    zs.avail_out = TExtractRun::ChunkSize;
    zs.avail_in = NextChunk(run);
    zs.next_in = run.InputBuffer();

    const int init = inflateInit2(&zs, -MAX_WBITS);
    if (init < 0) {
        throw EZCompressionError(init);
    }
    TScopeExit end([&] { inflateEnd(&zs); });

    int r = Z_OK;
    do {
        if (zs.avail_in == 0) {
            zs.avail_in = NextChunk(run);
            zs.next_in = run.InputBuffer();
        }
        r = inflate(&zs, Z_NO_FLUSH);
        if (r < 0) {
            throw EZCompressionError(r);
        }
        if (r == Z_NEED_DICT) {
            throw EZCompressionError(Z_DATA_ERROR); // a raw stream has no dictionary to ask for
        }
        if (zs.avail_out == 0 || r == Z_STREAM_END) {
            run.SetOutCount(TExtractRun::ChunkSize - zs.avail_out);
            run.FlushOutput();
            zs.next_out = run.OutputBuffer();
            zs.avail_out = TExtractRun::ChunkSize;
        }
    } while (r != Z_STREAM_END);
}
