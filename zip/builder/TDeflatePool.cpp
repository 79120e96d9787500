// TDeflatePool.cpp -- the deflate workers: one zlib stream and one libdeflate compressor per thread,
// reset for every block, and the joining of libdeflate's streams into one.
#include "zip/builder/TDeflatePool.h"

#include "zip/builder/DeflateBlocks.h"
#include "zip/records/Crc32.h"

#include <algorithm>
#include <libdeflate.h>
#include <new>
#include <zlib.h>

namespace {

constexpr size_t BlockMemory = 48 << 20;

// An empty stored block after a byte boundary: LEN 0 and its complement.
constexpr uint8_t EmptyStoredTail[] = {0x00, 0x00, 0xFF, 0xFF};
constexpr uint8_t EmptyFinalBlock[] = {0x03, 0x00};

} // namespace

TWholeDeflater::~TWholeDeflater()
{
    if (FCompressor) {
        libdeflate_free_compressor(FCompressor);
    }
}

size_t TWholeDeflater::Bound(size_t size) { return libdeflate_deflate_compress_bound(nullptr, size); }

bool TWholeDeflater::TakesLevel(int level) { return level >= Z_DEFAULT_COMPRESSION && level <= Z_BEST_COMPRESSION; }

size_t TWholeDeflater::Deflate(int level, const uint8_t* in, size_t size, uint8_t* out, size_t capacity)
{
    if (level == Z_DEFAULT_COMPRESSION) {
        level = 6;
    }
    if (size == 0 && capacity >= sizeof EmptyFinalBlock) {
        // zlib's two bytes (a final block of fixed codes with only its end), where libdeflate
        // would store an empty block in five.
        std::copy(std::begin(EmptyFinalBlock), std::end(EmptyFinalBlock), out);
        return sizeof EmptyFinalBlock;
    }
    if (!FCompressor || level != FLevel) {
        if (FCompressor) {
            libdeflate_free_compressor(FCompressor);
        }
        FCompressor = libdeflate_alloc_compressor(level);
        FLevel = level;
        if (!FCompressor) {
            throw std::bad_alloc();
        }
    }
    return libdeflate_deflate_compress(FCompressor, in, size, out, capacity);
}

// One inflate stream, reset for each block.
struct TStreamJoiner::TState
{
    z_stream Stream{};
    bool Ready = false;

    ~TState()
    {
        if (Ready) {
            inflateEnd(&Stream);
        }
    }
};

TStreamJoiner::TStreamJoiner() : FState(std::make_unique<TState>()) {}

TStreamJoiner::~TStreamJoiner() = default;

// The walk through the blocks finds where the last block's header begins and where that block
// ends, to the bit. Should it refuse the stream, one inflate pass that stops at every block
// boundary (Z_BLOCK) finds them instead, and proves the stream whole on the way.
size_t TStreamJoiner::Open(uint8_t* stream, size_t size, size_t capacity, uint8_t* out, size_t expected)
{
    uint64_t lastHeader = 0; // in bits from the stream's start
    uint64_t end = 0;
    if (!FindFinalBlock(stream, size, lastHeader, end) && !Inflate(stream, size, out, expected, lastHeader, end)) {
        return 0;
    }
    stream[lastHeader / 8] &= static_cast<uint8_t>(~(1u << (lastHeader % 8))); // BFINAL
    // The empty stored block: three zero header bits, the rest of that byte, then its length.
    size_t length = static_cast<size_t>(end / 8);
    const unsigned used = static_cast<unsigned>(end % 8);
    if (used != 0) {
        stream[length] &= static_cast<uint8_t>((1u << used) - 1);
        ++length;
    }
    if (used == 0 || used > 5) {
        stream[length++] = 0;
    }
    if (length + sizeof EmptyStoredTail > capacity) {
        return 0;
    }
    std::copy(std::begin(EmptyStoredTail), std::end(EmptyStoredTail), stream + length);
    return length + sizeof EmptyStoredTail;
}

bool TStreamJoiner::Inflate(const uint8_t* stream, size_t size, uint8_t* out, size_t expected, uint64_t& lastHeader,
                            uint64_t& end)
{
    TState& state = *FState;
    z_stream& z = state.Stream;
    const int init = state.Ready ? inflateReset(&z) : inflateInit2(&z, -MAX_WBITS);
    if (init != Z_OK) {
        if (init == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        return false;
    }
    state.Ready = true;
    z.next_in = const_cast<uint8_t*>(stream);
    z.avail_in = static_cast<uInt>(size);
    // The whole output in one place: zlib copies its window only when it returns, at a boundary.
    z.next_out = out;
    z.avail_out = static_cast<uInt>(expected);
    for (;;) {
        const int rc = inflate(&z, Z_BLOCK);
        if (rc == Z_STREAM_END) {
            break;
        }
        if (rc != Z_OK) {
            if (rc == Z_MEM_ERROR) {
                throw std::bad_alloc();
            }
            return false; // damaged, or more than `expected` bytes
        }
        // At a boundary: data_type has 128, the bits of the last byte taken not yet used, and 64
        // once the block that just ended was the final one.
        if (z.data_type & 128) {
            const uint64_t at = static_cast<uint64_t>(size - z.avail_in) * 8 - static_cast<unsigned>(z.data_type & 7);
            (z.data_type & 64 ? end : lastHeader) = at;
        }
    }
    return z.total_out == expected && z.avail_in == 0 && end != 0;
}

// A worker's deflate stream, set up again only when the level changes, its libdeflate compressor
// and its joiner.
class TBlockDeflater
{
public:
    TBlockDeflater() = default;
    ~TBlockDeflater()
    {
        if (FReady) {
            deflateEnd(&FStream);
        }
    }
    TBlockDeflater(const TBlockDeflater&) = delete;
    TBlockDeflater& operator=(const TBlockDeflater&) = delete;

    void Run(TDeflateBlock& block)
    {
        if (block.IsWhole) {
            if (block.Engine == TDeflateEngine::Libdeflate) {
                RunWholeLibdeflate(block);
            } else {
                RunWhole(block);
            }
            return;
        }
        if (block.Engine == TDeflateEngine::Libdeflate) {
            RunLibdeflate(block);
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

    // Each block is a stream of its own, without a dictionary (libdeflate takes none); all but the
    // last are opened for the next.
    void RunLibdeflate(TDeflateBlock& block)
    {
        if (!TWholeDeflater::TakesLevel(block.Level)) {
            block.Result = Z_STREAM_ERROR; // as zlib refuses it
            return;
        }
        block.Crc = UpdateCrc32(0, block.In.get(), block.InSize);
        block.OutSize = FWhole.Deflate(block.Level, block.In.get(), block.InSize, block.Out.get(), block.OutCapacity);
        if (block.OutSize != 0 && !block.Last) {
            // The block's bytes are deflated and their CRC taken: In takes the inflated copy, whose
            // CRC proves the stream.
            block.OutSize =
                FJoiner.Open(block.Out.get(), block.OutSize, block.OutCapacity, block.In.get(), block.InSize);
            if (block.OutSize != 0 && UpdateCrc32(0, block.In.get(), block.InSize) != block.Crc) {
                block.OutSize = 0;
            }
        }
        block.Result = block.OutSize != 0 ? Z_OK : Z_STREAM_ERROR;
    }

    // Each part is one call on its bytes, as the writer makes of a small file.
    void RunWholeLibdeflate(TDeflateBlock& block)
    {
        block.WholeOut.clear();
        block.PartOutEnds.clear();
        block.PartCrcs.clear();
        if (!TWholeDeflater::TakesLevel(block.Level)) {
            block.Result = Z_STREAM_ERROR;
            return;
        }
        size_t start = 0;
        for (const size_t end : block.PartEnds) {
            const size_t size = end - start;
            const size_t at = block.WholeOut.size();
            block.WholeOut.resize(at + TWholeDeflater::Bound(size));
            const size_t made = FWhole.Deflate(block.Level, block.Whole.data() + start, size,
                                               block.WholeOut.data() + at, block.WholeOut.size() - at);
            if (made == 0) {
                block.Result = Z_STREAM_ERROR;
                return;
            }
            block.WholeOut.resize(at + made);
            block.PartOutEnds.push_back(block.WholeOut.size());
            block.PartCrcs.push_back(UpdateCrc32(0, block.Whole.data() + start, size));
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
    TWholeDeflater FWhole;
    TStreamJoiner FJoiner;
};

TDeflateBlock::TDeflateBlock(size_t blockSize)
    : In(std::make_unique_for_overwrite<uint8_t[]>(blockSize)),
      Dict(std::make_unique_for_overwrite<uint8_t[]>(DictionarySize)),
      // deflateBound covers one Z_FINISH of the block, libdeflate's bound one call; a sync flush, or
      // the joining, adds at most an empty stored block.
      OutCapacity(
          std::max<size_t>(deflateBound(nullptr, static_cast<uLong>(blockSize)), TWholeDeflater::Bound(blockSize)) + 64)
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
    if (threads == 0) {
        FHere = std::make_unique<TBlockDeflater>();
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
    if (FHere) {
        block.Failure = nullptr;
        block.Result = Z_OK;
        block.OutSize = 0;
        try {
            FHere->Run(block);
        } catch (...) {
            block.Failure = std::current_exception();
        }
        block.FDone = true;
        return;
    }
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
    TBlockDeflater deflater;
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
