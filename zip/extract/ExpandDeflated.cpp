// ExpandDeflated.cpp -- raw inflate of a deflated entry, through ISA-L or zlib (chosen at configure time;
// LARKOT_INFLATE=zlib in the environment turns an ISA-L build to zlib).
#include "zip/extract/ModernDecoders.h"

#include "platform/FileStatus.h"

#include "zip/records/ScopeExit.h"
#include "zip/records/ZipExceptions.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <zlib.h>
#ifdef LARKOT_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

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

void ExpandDeflatedWithZlib(TExtractRun& run)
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

#ifdef LARKOT_HAVE_ISAL
// The same loop as with zlib, and the same answers: a damaged stream is zlib's Z_DATA_ERROR, a stream
// that needs input after the compressed bytes are used up is zlib's Z_BUF_ERROR, a state that cannot
// be allocated is Z_MEM_ERROR.
void ExpandDeflatedWithIsal(TExtractRun& run)
{
    std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
    if (!state) {
        throw EZCompressionError(Z_MEM_ERROR);
    }
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_DEFLATE;
    state->next_out = run.OutputBuffer();
    state->avail_out = TExtractRun::ChunkSize;
    state->avail_in = NextChunk(run);
    state->next_in = run.InputBuffer();

    bool finished = false;
    do {
        if (state->avail_in == 0) {
            state->avail_in = NextChunk(run);
            state->next_in = run.InputBuffer();
        }
        const uint32_t inBefore = state->avail_in;
        const uint32_t outBefore = state->avail_out;
        const int r = isal_inflate(state.get());
        if (r < 0 || r == ISAL_NEED_DICT) {
            throw EZCompressionError(Z_DATA_ERROR);
        }
        finished = state->block_state == ISAL_BLOCK_FINISH;
        if (!finished && state->avail_in == inBefore && state->avail_out == outBefore && state->avail_in == 0) {
            throw EZCompressionError(Z_BUF_ERROR); // the input ended inside the stream
        }
        if (state->avail_out == 0 || finished) {
            run.SetOutCount(TExtractRun::ChunkSize - state->avail_out);
            run.FlushOutput();
            state->next_out = run.OutputBuffer();
            state->avail_out = TExtractRun::ChunkSize;
        }
    } while (!finished);
}
#endif

namespace {

// The backend of this build, unless the environment variable LARKOT_INFLATE=zlib asks an ISA-L build
// for zlib (so that one build can run its tests with both).
bool UseIsal()
{
#ifdef LARKOT_INFLATE_ISAL
    static const bool isal = [] {
        const std::optional<std::string> choice = platform::EnvironmentValue("LARKOT_INFLATE");
        return !choice || *choice != "zlib";
    }();
    return isal;
#else
    return false;
#endif
}

} // namespace

bool ExpandDeflatedTakesIncompleteCodes() { return UseIsal(); }

void ExpandDeflated(TExtractRun& run)
{
#ifdef LARKOT_INFLATE_ISAL
    if (UseIsal()) {
        ExpandDeflatedWithIsal(run);
        return;
    }
#endif
    ExpandDeflatedWithZlib(run);
}
