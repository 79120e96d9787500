// TEntryData.cpp -- an entry's data: stored, deflated as one stream on this thread (zlib, or a small
// file whole through libdeflate), or deflated block by block, on the workers or here, into one stream.
#include "zip/builder/TEntryData.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/FileStatus.h"
#include "zip/builder/TArchiveOutput.h"
#include "zip/builder/TEntrySource.h"
#include "zip/records/Crc32.h"
#include "zip/records/ScopeExit.h"
#include "zip/records/ZipExceptions.h"

TStreamDeflater::~TStreamDeflater()
{
    if (FReady) {
        deflateEnd(&FStream);
    }
}

z_stream& TStreamDeflater::Ready(int level)
{
    const int rc =
        FReady ? deflateReset(&FStream) : deflateInit2(&FStream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc < 0) {
        throw EZCompressionError(rc);
    }
    FReady = true;
    return FStream;
}

TEntryData::TEntryData(const TZipOptions& options, TEntrySource& source, TArchiveOutput& output)
    : FOptions(options), FSource(source), FOutput(output)
{
}

TEntryData::~TEntryData() = default;

uint8_t* TEntryData::InBuffer()
{
    AllocateBuffers(false);
    return FInBuffer.get();
}

void TEntryData::AllocateBuffers(bool forDeflate)
{
    if (!FInBuffer) {
        FInBuffer = std::make_unique_for_overwrite<uint8_t[]>(DeflateBufferSize);
    }
    if (forDeflate && !FOutBuffer) {
        FOutBuffer = std::make_unique_for_overwrite<uint8_t[]>(DeflateBufferSize);
    }
}

void TEntryData::Store()
{
    AllocateBuffers(false);
    uint8_t* const buf = FInBuffer.get();
    for (size_t n = FSource.ReadSourceData(buf, StoreBufferSize); n > 0;
         n = FSource.ReadSourceData(buf, StoreBufferSize)) {
        FOutput.WriteData(buf, n);
    }
}

void TEntryData::Deflate()
{
    if (TDeflatePool* pool = WorkersForLargeFile()) {
        DeflateParallel(*pool);
    } else if (FOptions.ParallelDeflate.Engine == TDeflateEngine::Zlib) {
        DeflateOneStream();
    } else if (!DeflateWhole()) {
        DeflateParallel(BlocksHere());
    }
}

uint64_t TEntryData::WholeFileLimit() const { return std::min(FOptions.ParallelDeflate.Threshold, WholeFileMost); }

// A small file is read whole and deflated in one call, as a worker does it for a queued one; false
// when it is no small file (it may have grown since: what was read waits in the source for the blocks).
bool TEntryData::DeflateWhole()
{
    const uint64_t limit = WholeFileLimit();
    const std::optional<platform::TFileStatus> status = platform::FileStatus(FSource.Handle());
    if (!status || status->Size >= limit || FSource.HasTaken()) {
        return false;
    }
    if (!TWholeDeflater::TakesLevel(FOptions.PackLevel)) {
        throw EZCompressionError(Z_STREAM_ERROR);
    }
    AllocateBuffers(false);
    FWholeIn.clear();
    {
        FSource.SetCrcByBlocks(true);
        TScopeExit crcHere([&] { FSource.SetCrcByBlocks(false); });
        uint8_t* const in = FInBuffer.get();
        for (;;) {
            const size_t n = FSource.ReadSourceData(in, DeflateBufferSize);
            FWholeIn.insert(FWholeIn.end(), in, in + n);
            if (n == 0 || FWholeIn.size() >= limit) {
                break;
            }
        }
    }
    if (FWholeIn.size() >= limit) {
        FSource.KeepTaken(std::move(FWholeIn));
        FWholeIn.clear();
        return false;
    }
    FSource.SetCrc(UpdateCrc32(0, FWholeIn.data(), FWholeIn.size()));
    FWholeOut.resize(TWholeDeflater::Bound(FWholeIn.size()));
    const size_t made = FWholeDeflater.Deflate(FOptions.PackLevel, FWholeIn.data(), FWholeIn.size(), FWholeOut.data(),
                                               FWholeOut.size());
    if (made == 0) {
        throw EZCompressionError(Z_STREAM_ERROR);
    }
    for (size_t done = 0; done < made;) {
        const size_t piece = std::min(made - done, DeflateBufferSize);
        FOutput.WriteData(FWholeOut.data() + done, piece);
        done += piece;
    }
    if (FWholeIn.capacity() > 2 * DeflateBufferSize) {
        std::vector<uint8_t>().swap(FWholeIn);
        std::vector<uint8_t>().swap(FWholeOut);
    }
    return true;
}

// Blocks deflated one after another on this thread: the bytes the workers make.
TDeflatePool& TEntryData::BlocksHere()
{
    if (!FHere) {
        FHere = std::make_unique<TDeflatePool>(
            0, std::max(FOptions.ParallelDeflate.BlockSize, TDeflateBlock::DictionarySize));
    }
    return *FHere;
}

// The workers, when the source (as it is now) is large enough for them.
TDeflatePool* TEntryData::WorkersForLargeFile()
{
    if (!FOutput.MayHaveWorkers()) {
        return nullptr;
    }
    const std::optional<platform::TFileStatus> status = platform::FileStatus(FSource.Handle());
    if (!status || status->Size < FOptions.ParallelDeflate.Threshold) {
        return nullptr;
    }
    return FOutput.DeflateWorkers();
}

void TEntryData::DeflateOneStream()
{
    AllocateBuffers(true);
    uint8_t* const in = FInBuffer.get();
    uint8_t* const buf = FOutBuffer.get();
    const size_t first = FSource.ReadSourceData(in, DeflateBufferSize);
    z_stream& z = FDeflater.Ready(FOptions.PackLevel);
    z.next_in = in;
    z.avail_in = static_cast<uInt>(first);
    int flush = Z_NO_FLUSH;
    z.next_out = buf;
    z.avail_out = static_cast<uInt>(DeflateBufferSize);
    int rc = Z_OK;
    do {
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
            z.next_in = in;
            z.avail_in = static_cast<uInt>(FSource.ReadSourceData(in, DeflateBufferSize));
            if (z.avail_in == 0) {
                flush = Z_FINISH;
            }
        }
        rc = deflate(&z, flush);
        if (rc < 0) {
            throw EZCompressionError(rc);
        }
        if (z.avail_out == 0 || flush == Z_FINISH) {
            const size_t have = DeflateBufferSize - z.avail_out;
            if (have > 0) {
                FOutput.WriteData(buf, have);
            }
            z.next_out = buf;
            z.avail_out = static_cast<uInt>(DeflateBufferSize);
        }
    } while (rc != Z_STREAM_END);
}

// The file is read block by block on this thread, as in DeflateOneStream, and each block goes to a
// worker with the 32 KiB before it as its dictionary. The blocks come back in order and are written
// here, with the cancel-and-pause check after each piece; the stream's last block is the one after
// which the source has nothing more. Failures of a worker are raised here when its block is due.
// Whatever ends the run, no worker still holds one of the blocks afterwards.
class TEntryData::TParallelDeflation
{
public:
    TParallelDeflation(TEntryData& data, TDeflatePool& pool) : FData(data), FPool(pool)
    {
        for (const std::unique_ptr<TDeflateBlock>& block : pool.Blocks()) {
            FSpare.push_back(block.get());
        }
        FData.FSource.SetCrcByBlocks(true);
    }
    ~TParallelDeflation()
    {
        for (TDeflateBlock* block : FInFlight) {
            FPool.Wait(*block);
        }
        FData.FSource.SetCrcByBlocks(false);
    }
    TParallelDeflation(const TParallelDeflation&) = delete;
    TParallelDeflation& operator=(const TParallelDeflation&) = delete;

    void Run()
    {
        TDeflateBlock* current = TakeSpare();
        Fill(*current);
        current->DictSize = 0;
        for (;;) {
            TDeflateBlock* next = TakeSpare();
            Fill(*next);
            const bool last = next->InSize == 0;
            if (!last && FData.FOptions.ParallelDeflate.Engine == TDeflateEngine::Zlib) {
                CarryDictionary(*current, *next);
            }
            Submit(*current, last);
            WriteFinished();
            if (last) {
                FSpare.push_back(next);
                break;
            }
            current = next;
        }
        while (!FInFlight.empty()) {
            WriteOldest();
        }
        FData.FSource.SetCrc(FCrc);
    }

private:
    // A free block; when none is free, the oldest in flight is written first.
    TDeflateBlock* TakeSpare()
    {
        if (FSpare.empty()) {
            WriteOldest();
        }
        TDeflateBlock* block = FSpare.back();
        FSpare.pop_back();
        return block;
    }

    void Fill(TDeflateBlock& block)
    {
        const size_t blockSize = FPool.BlockSize();
        block.InSize = 0;
        while (block.InSize < blockSize) {
            const size_t n = FData.FSource.ReadSourceData(block.In.get() + block.InSize, blockSize - block.InSize);
            if (n == 0) {
                break;
            }
            block.InSize += n;
        }
        // The source is read ahead of the writing here, so the check runs after each block read too.
        FData.FOutput.CheckCancel();
    }

    // Every block but the last is full, and a block is never smaller than the dictionary.
    static void CarryDictionary(const TDeflateBlock& current, TDeflateBlock& next)
    {
        next.DictSize = TDeflateBlock::DictionarySize;
        std::memcpy(next.Dict.get(), current.In.get() + current.InSize - next.DictSize, next.DictSize);
    }

    void Submit(TDeflateBlock& block, bool last)
    {
        block.Level = FData.FOptions.PackLevel;
        block.Engine = FData.FOptions.ParallelDeflate.Engine;
        block.Last = last;
        FPool.Submit(block);
        FInFlight.push_back(&block);
    }

    // What the workers are done with, in order, without waiting.
    void WriteFinished()
    {
        while (!FInFlight.empty() && FPool.IsDone(*FInFlight.front())) {
            WriteOldest();
        }
    }

    void WriteOldest()
    {
        TDeflateBlock& block = *FInFlight.front();
        FPool.Wait(block);
        FInFlight.pop_front();
        FSpare.push_back(&block);
        TArchiveOutput::RaiseFailure(block);
        FCrc = static_cast<uint32_t>(::crc32_combine(FCrc, block.Crc, static_cast<z_off_t>(block.InSize)));
        for (size_t done = 0; done < block.OutSize;) {
            const size_t piece = std::min(block.OutSize - done, DeflateBufferSize);
            FData.FOutput.WriteData(block.Out.get() + done, piece);
            done += piece;
        }
        FWritten += block.OutSize;
        if (block.Engine == TDeflateEngine::Libdeflate) {
            // libdeflate's blocks take no dictionary: each inflates on its own.
            FData.FPieces.push_back({FWritten, block.InSize, block.Crc});
        }
    }

    TEntryData& FData;
    TDeflatePool& FPool;
    std::vector<TDeflateBlock*> FSpare;
    std::deque<TDeflateBlock*> FInFlight;
    uint32_t FCrc = 0;     // of the blocks written
    uint64_t FWritten = 0; // their deflated bytes
};

void TEntryData::DeflateParallel(TDeflatePool& pool)
{
    TParallelDeflation deflation(*this, pool);
    deflation.Run();
}
