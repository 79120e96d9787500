// TDeflatePool.h -- worker threads that deflate the blocks of a large file, each block on its own.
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
    bool Last = false; // ends the deflate stream (Z_FINISH); the others end on a sync flush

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

// A fixed number of worker threads and the blocks they share, for one Zip call. The workers only turn
// bytes into bytes; every stream, list, message and exception that reaches a caller stays on the
// calling thread. The blocks bound the memory: a caller has at most Blocks().size() of them in flight.
class TDeflatePool
{
public:
    // Starts `threads` workers and allocates up to twice as many blocks of `blockSize` bytes.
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
    std::vector<std::thread> FThreads;
};
