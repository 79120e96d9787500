// ExpandLzma.cpp -- LZMA (method 14) and XZ (method 95) entries through liblzma.
#include "zip/extract/LibraryDecoders.h"

#include "zip/extract/DecoderInput.h"
#include "zip/records/ScopeExit.h"
#include "zip/records/ZipExceptions.h"

#include <algorithm>
#include <cstdlib>
#include <lzma.h>
#include <zlib.h>

namespace {

// No sound entry needs a larger dictionary than its own size; one that asks for more than this
// is refused rather than allocated.
constexpr uint64_t LargestDictionary = 1536ull << 20;
// The most an .xz stream may make the decoder allocate.
constexpr uint64_t XzMemoryLimit = 1600ull << 20;

int ZlibCodeOf(lzma_ret r)
{
    switch (r) {
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
        return Z_MEM_ERROR;
    case LZMA_BUF_ERROR:
        return Z_BUF_ERROR;
    default:
        return Z_DATA_ERROR;
    }
}

// Runs the decoder over the rest of the entry's bytes until it reports the stream's end; at the
// end of the bytes it is told to finish, and a stream that is not complete then fails.
void Decode(TExtractRun& run, lzma_stream& zs)
{
    TInputPiece piece = NextInputPiece(run);
    bool lastPiece = piece.Size == 0;
    for (;;) {
        zs.next_in = piece.Data;
        zs.avail_in = piece.Size;
        zs.next_out = run.OutputBuffer();
        zs.avail_out = TExtractRun::ChunkSize;
        const lzma_ret r = lzma_code(&zs, lastPiece ? LZMA_FINISH : LZMA_RUN);
        piece.Data += piece.Size - zs.avail_in;
        piece.Size = zs.avail_in;
        FlushDecoded(run, TExtractRun::ChunkSize - zs.avail_out);
        if (r == LZMA_STREAM_END) {
            return;
        }
        if (r != LZMA_OK) {
            throw EZCompressionError(ZlibCodeOf(r));
        }
        if (piece.Size == 0 && !lastPiece && zs.avail_out != 0) {
            piece = NextInputPiece(run);
            lastPiece = piece.Size == 0;
        }
    }
}

} // namespace

void ExpandLzma(TExtractRun& run)
{
    // Two bytes of the LZMA SDK's version, the properties' size (two bytes, 5 for LZMA), the properties.
    uint8_t header[9];
    for (uint8_t& byte : header) {
        const int b = run.ReadInputByte();
        if (b == TExtractRun::EndOfData) {
            throw EZCompressionError(Z_BUF_ERROR);
        }
        byte = static_cast<uint8_t>(b);
    }
    if (header[2] != 5 || header[3] != 0) {
        throw EZCompressionError(Z_DATA_ERROR);
    }
    lzma_filter filters[2] = {};
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, header + 4, 5) != LZMA_OK) {
        throw EZCompressionError(Z_DATA_ERROR);
    }
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    TScopeExit freeOptions([&] { std::free(options); });
    const uint64_t size = run.Entry().uncompressed_size;
    options->dict_size =
        static_cast<uint32_t>(std::min<uint64_t>(options->dict_size, std::max<uint64_t>(size, LZMA_DICT_SIZE_MIN)));
    if (options->dict_size > LargestDictionary) {
        throw EZCompressionError(Z_MEM_ERROR);
    }
    // The declared size ends the data; an end marker may follow it, and must when bit 1 says so.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, size);

    lzma_stream zs = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&zs, filters);
    if (init != LZMA_OK) {
        throw EZCompressionError(ZlibCodeOf(init));
    }
    TScopeExit end([&] { lzma_end(&zs); });
    Decode(run, zs);
}

void ExpandXz(TExtractRun& run)
{
    lzma_stream zs = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_stream_decoder(&zs, XzMemoryLimit, LZMA_CONCATENATED);
    if (init != LZMA_OK) {
        throw EZCompressionError(ZlibCodeOf(init));
    }
    TScopeExit end([&] { lzma_end(&zs); });
    Decode(run, zs);
}
