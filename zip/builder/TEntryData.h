// TEntryData.h -- an entry's data read from its source and written to the archive: stored, deflated
// as one stream here, or deflated block by block, on the workers or here, into one stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include <zlib.h>

#include "zip/builder/TDeflatePool.h"
#include "zip/builder/TWrittenData.h"
#include "zip/builder/TZipOptions.h"

class TArchiveOutput;
class TEntrySource;

// The one deflate stream of the calling thread: set up for the first entry and reset for each later
// one, so that its state is allocated once per Zip call.
class TStreamDeflater
{
public:
    TStreamDeflater() = default;
    ~TStreamDeflater();
    TStreamDeflater(const TStreamDeflater&) = delete;
    TStreamDeflater& operator=(const TStreamDeflater&) = delete;

    // Ready for the next entry; raises EZCompressionError when zlib refuses.
    z_stream& Ready(int level);

private:
    z_stream FStream{};
    bool FReady = false;
};

class TEntryData
{
public:
    // Below this size a file is deflated whole (the libdeflate road), on the workers or here.
    static constexpr uint64_t WholeFileMost = 4 << 20;

    // All three must outlive the entry data.
    TEntryData(const TZipOptions& options, TEntrySource& source, TArchiveOutput& output);
    ~TEntryData();
    TEntryData(const TEntryData&) = delete;
    TEntryData& operator=(const TEntryData&) = delete;

    // The source's data, as it is, after the entry's first header.
    void Store();
    void Deflate();
    // The pieces of the data written last when its blocks inflate each on its own, else none.
    const std::vector<TDataPiece>& Pieces() const { return FPieces; }
    void ClearPieces() { FPieces.clear(); }

    uint64_t WholeFileLimit() const;
    // The reading buffer of DeflateBufferSize bytes, also lent to the small-file queue.
    uint8_t* InBuffer();

private:
    class TParallelDeflation;

    TDeflatePool* WorkersForLargeFile();
    void DeflateOneStream();
    bool DeflateWhole();
    TDeflatePool& BlocksHere();
    void DeflateParallel(TDeflatePool& pool);
    void AllocateBuffers(bool forDeflate);

    const TZipOptions& FOptions;
    TEntrySource& FSource;
    TArchiveOutput& FOutput;
    std::vector<TDataPiece> FPieces;
    std::unique_ptr<uint8_t[]> FInBuffer;  // DeflateBufferSize bytes
    std::unique_ptr<uint8_t[]> FOutBuffer; // DeflateBufferSize bytes
    TStreamDeflater FDeflater;
    TWholeDeflater FWholeDeflater;
    std::vector<uint8_t> FWholeIn;       // a small file read whole
    std::vector<uint8_t> FWholeOut;      // and deflated
    std::unique_ptr<TDeflatePool> FHere; // the blocks of a large file without workers
};
