// TDeflatePool.cpp -- the deflate workers: one zlib stream per thread, reset for every block.
#include "zip/builder/TDeflatePool.h"

#include "zip/records/Crc32.h"

#include <algorithm>
#include <zlib.h>

namespace {

constexpr size_t BlockMemory = 48 << 20;

// A worker's deflate stream, set up again only when the level changes.
class TWorkerDeflater
{
public:
    TWorkerDeflater() = default;
    ~TWorkerDeflater()
    {
        if (FReady) {
            deflateEnd(&FStream);
        }
    }
    TWorkerDeflater(const TWorkerDeflater&) = delete;
    TWorkerDeflater& operator=(const TWorkerDeflater&) = delete;

    void Run(TDeflateBlock& block)
    {
        if (block.IsWhole) {
            RunWhole(block);
            return;
        }
        block.Result = Prepare(block.Level);
        if (block.Result != Z_OK) {
            return;
        }
        if (block.DictSize > 0) {
            block.Result = deflateSetDictionary(&FStream, block.Dict.get(), static_cast<uInt>(block.DictSize));
            if (block.Result != Z_OK) {
                return;
            }
        }
        FStream.next_in = block.In.get();
        FStream.avail_in = static_cast<uInt>(block.InSize);
        FStream.next_out = block.Out.get();
        FStream.avail_out = static_cast<uInt>(block.OutCapacity);
        const int rc = deflate(&FStream, block.Last ? Z_FINISH : Z_SYNC_FLUSH);
        block.OutSize = block.OutCapacity - FStream.avail_out;
        // Out holds more than deflate can make of the block, so one call finishes it.
        const bool complete = block.Last ? rc == Z_STREAM_END : rc == Z_OK && FStream.avail_out > 0;
        block.Result = rc < 0 ? rc : (complete ? Z_OK : Z_BUF_ERROR);
        block.Crc = UpdateCrc32(0, block.In.get(), block.InSize);
    }

    // For each part the loop of the writer's one stream: input in pieces of WholeChunk, Z_FINISH
    // once it is all taken, output in pieces of WholeChunk.
    void RunWhole(TDeflateBlock& block)
    {
        block.WholeOut.clear();
        block.PartOutEnds.clear();
        block.PartCrcs.clear();
        constexpr size_t chunk = TDeflateBlock::WholeChunk;
        uint8_t out[chunk];
        size_t start = 0;
        for (const size_t end : block.PartEnds) {
            block.Result = Prepare(block.Level);
            if (block.Result != Z_OK) {
                return;
            }
            size_t taken = start;
            auto nextPiece = [&] {
                const size_t n = std::min(chunk, end - taken);
                FStream.next_in = block.Whole.data() + taken;
                FStream.avail_in = static_cast<uInt>(n);
                taken += n;
                return n;
            };
            nextPiece();
            int flush = Z_NO_FLUSH;
            FStream.next_out = out;
            FStream.avail_out = static_cast<uInt>(chunk);
            int rc = Z_OK;
            do {
                if (FStream.avail_in == 0 && flush == Z_NO_FLUSH && nextPiece() == 0) {
                    flush = Z_FINISH;
                }
                rc = deflate(&FStream, flush);
                if (rc < 0) {
                    block.Result = rc;
                    return;
                }
                if (FStream.avail_out == 0 || flush == Z_FINISH) {
                    block.WholeOut.insert(block.WholeOut.end(), out, out + (chunk - FStream.avail_out));
                    FStream.next_out = out;
                    FStream.avail_out = static_cast<uInt>(chunk);
                }
            } while (rc != Z_STREAM_END);
            block.PartOutEnds.push_back(block.WholeOut.size());
            block.PartCrcs.push_back(UpdateCrc32(0, block.Whole.data() + start, end - start));
            start = end;
        }
        block.OutSize = block.WholeOut.size();
        block.Result = Z_OK;
    }

private:
    int Prepare(int level)
    {
        if (FReady && level == FLevel) {
            return deflateReset(&FStream);
        }
        if (FReady) {
            deflateEnd(&FStream);
            FReady = false;
        }
        FStream = z_stream{};
        const int rc = deflateInit2(&FStream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        FReady = rc == Z_OK;
        FLevel = level;
        return rc;
    }

    z_stream FStream{};
    bool FReady = false;
    int FLevel = 0;
};

} // namespace

TDeflateBlock::TDeflateBlock(size_t blockSize)
    : In(std::make_unique_for_overwrite<uint8_t[]>(blockSize)),
      Dict(std::make_unique_for_overwrite<uint8_t[]>(DictionarySize)),
      // deflateBound covers one Z_FINISH of the block; a sync flush adds at most an empty stored block.
      OutCapacity(deflateBound(nullptr, static_cast<uLong>(blockSize)) + 64)
{
    Out = std::make_unique_for_overwrite<uint8_t[]>(OutCapacity);
}

TDeflatePool::TDeflatePool(unsigned threads, size_t blockSize) : FBlockSize(blockSize)
{
    // Two blocks per worker keep every worker busy while the caller writes; the blocks in flight hold at
    // most BlockMemory bytes of input and output.
    const size_t blocks = std::max<size_t>(2, std::min<size_t>(2 * threads, BlockMemory / (2 * blockSize)));
    for (size_t i = 0; i < blocks; ++i) {
        FBlocks.push_back(std::make_unique<TDeflateBlock>(blockSize));
    }
    try {
        for (unsigned i = 0; i < threads; ++i) {
            FThreads.emplace_back([this] { Work(); });
        }
    } catch (...) {
        Stop(); // a thread could not be started: the ones that run are joined before the failure goes on
        throw;
    }
}

TDeflatePool::~TDeflatePool() { Stop(); }

void TDeflatePool::Stop()
{
    {
        std::lock_guard<std::mutex> hold(FLock);
        FStopping = true;
    }
    FWorkReady.notify_all();
    for (std::thread& thread : FThreads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    FThreads.clear();
}

void TDeflatePool::Submit(TDeflateBlock& block)
{
    {
        std::lock_guard<std::mutex> hold(FLock);
        block.FDone = false;
        block.Failure = nullptr;
        block.Result = Z_OK;
        block.OutSize = 0;
        FQueue.push_back(&block);
    }
    FWorkReady.notify_one();
}

void TDeflatePool::Wait(TDeflateBlock& block)
{
    std::unique_lock<std::mutex> hold(FLock);
    FBlockDone.wait(hold, [&] { return block.FDone; });
}

bool TDeflatePool::IsDone(TDeflateBlock& block)
{
    std::lock_guard<std::mutex> hold(FLock);
    return block.FDone;
}

void TDeflatePool::Work()
{
    TWorkerDeflater deflater;
    for (;;) {
        TDeflateBlock* block = nullptr;
        {
            std::unique_lock<std::mutex> hold(FLock);
            FWorkReady.wait(hold, [&] { return FStopping || !FQueue.empty(); });
            if (FQueue.empty()) {
                return; // stopping, and nothing left to do
            }
            block = FQueue.front();
            FQueue.pop_front();
        }
        try {
            deflater.Run(*block);
        } catch (...) {
            block->Failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> hold(FLock);
            block->FDone = true;
        }
        FBlockDone.notify_all();
    }
}
