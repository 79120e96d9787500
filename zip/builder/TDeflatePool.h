// TDeflatePool.h -- worker threads that deflate the blocks of a large file, each block on its own,
// and the batches of small files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zip/builder/TZipOptions.h"

struct libdeflate_compressor;

// One block of a file: its bytes, the 32 KiB before them as the dictionary, and its deflated form.
// The calling thread fills In and Dict and sets Level and Last before Submit; after Wait it reads
// Out, Crc, Result and Failure. A worker touches a block only between those two.
struct TDeflateBlock
{
    static constexpr size_t DictionarySize = 32768;

    explicit TDeflateBlock(size_t blockSize);
    // Whole small files, each as its own deflate stream: Whole holds their bytes one after another,
    // PartEnds where each ends. The worker puts the streams one after another into WholeOut
    // (PartOutEnds, PartCrcs), each made with the very calls the writer's own stream makes
    // (pieces of WholeChunk bytes in and out), so its bytes are the same. In, Dict and Out stay empty.
    TDeflateBlock() = default;
    static constexpr size_t WholeChunk = 65535;
    bool IsWhole = false;
    std::vector<uint8_t> Whole;
    std::vector<size_t> PartEnds;
    std::vector<uint8_t> WholeOut;
    std::vector<size_t> PartOutEnds;
    std::vector<uint32_t> PartCrcs;

    std::unique_ptr<uint8_t[]> In; // BlockSize bytes
    size_t InSize = 0;
    std::unique_ptr<uint8_t[]> Dict; // DictionarySize bytes
    size_t DictSize = 0;
    int Level = 6;
    TDeflateEngine Engine = TDeflateEngine::Zlib;
    // Ends the deflate stream; the others end byte-aligned on an empty stored block, as a sync flush does.
    bool Last = false;

    std::unique_ptr<uint8_t[]> Out;
    size_t OutCapacity = 0;
    size_t OutSize = 0;
    uint32_t Crc = 0;           // of In
    int Result = 0;             // Z_OK, or the zlib error that stopped the block
    std::exception_ptr Failure; // anything else a worker ran into (memory)

private:
    friend class TDeflatePool;
    bool FDone = false;
};

// One libdeflate compressor, made again only when the level changes.
class TWholeDeflater
{
public:
    TWholeDeflater() = default;
    ~TWholeDeflater();
    TWholeDeflater(const TWholeDeflater&) = delete;
    TWholeDeflater& operator=(const TWholeDeflater&) = delete;

    // The levels zlib takes (1 to 9, and -1 for its default, 6); others are refused as zlib refuses them.
    static bool TakesLevel(int level);
    // The most bytes Deflate makes of `size` bytes.
    static size_t Bound(size_t size);
    // Deflates `size` bytes as one raw deflate stream (ending on a final block) into `out`, which
    // holds Bound(size) bytes; answers the bytes made (0 when they do not fit).
    size_t Deflate(int level, const uint8_t* in, size_t size, uint8_t* out, size_t capacity);

private:
    libdeflate_compressor* FCompressor = nullptr;
    int FLevel = 0;
};

// Turns a complete raw deflate stream into one that a further stream may follow: its final block
// is marked as not final, and an empty stored block ends it on a byte boundary. `out` takes
// `expected` bytes when the stream has to be inflated to find its blocks. Answers the new size (at most 5 bytes more,
// which `capacity` must allow), or 0 when the stream does not inflate to exactly `expected` bytes.
class TStreamJoiner
{
public:
    TStreamJoiner();
    ~TStreamJoiner();
    TStreamJoiner(const TStreamJoiner&) = delete;
    TStreamJoiner& operator=(const TStreamJoiner&) = delete;

    size_t Open(uint8_t* stream, size_t size, size_t capacity, uint8_t* out, size_t expected);

private:
    bool Inflate(const uint8_t* stream, size_t size, uint8_t* out, size_t expected, uint64_t& lastHeader,
                 uint64_t& end);

    struct TState;
    std::unique_ptr<TState> FState;
};

class TBlockDeflater;

// A fixed number of worker threads and the blocks they share, for one Zip call. The workers only turn
// bytes into bytes; every stream, list, message and exception that reaches a caller stays on the
// calling thread. The blocks bound the memory: a caller has at most Blocks().size() of them in flight.
class TDeflatePool
{
public:
    // Starts `threads` workers and allocates up to twice as many blocks of `blockSize` bytes. With no
    // threads, Submit deflates the block at once on the calling thread (two blocks).
    TDeflatePool(unsigned threads, size_t blockSize);
    ~TDeflatePool(); // lets the workers finish what was submitted and joins them
    TDeflatePool(const TDeflatePool&) = delete;
    TDeflatePool& operator=(const TDeflatePool&) = delete;

    size_t BlockSize() const { return FBlockSize; }
    std::vector<std::unique_ptr<TDeflateBlock>>& Blocks() { return FBlocks; }

    void Submit(TDeflateBlock& block);
    void Wait(TDeflateBlock& block);
    bool IsDone(TDeflateBlock& block);

private:
    void Work();
    void Stop();

    size_t FBlockSize;
    std::vector<std::unique_ptr<TDeflateBlock>> FBlocks;
    std::mutex FLock;
    std::condition_variable FWorkReady;
    std::condition_variable FBlockDone;
    std::deque<TDeflateBlock*> FQueue;
    bool FStopping = false;
    std::unique_ptr<TBlockDeflater> FHere; // the calling thread's, without workers
    std::vector<std::thread> FThreads;
};
