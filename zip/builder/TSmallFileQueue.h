// TSmallFileQueue.h -- small files read whole on this thread, deflated in batches by the workers and
// written in their turn with the very bytes the one stream would write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "zip/builder/TDeflatePool.h"
#include "zip/builder/TZipOptions.h"

class TArchiveOutput;
class TEntryData;
class TEntrySource;
class TZipHeaderInfo;

class TSmallFileQueue
{
public:
    // All four must outlive the queue; the output's workers are joined before the queue goes.
    TSmallFileQueue(const TZipOptions& options, TEntrySource& source, TArchiveOutput& output, TEntryData& data);
    ~TSmallFileQueue();
    TSmallFileQueue(const TSmallFileQueue&) = delete;
    TSmallFileQueue& operator=(const TSmallFileQueue&) = delete;

    // A small opened source of the entry `name` is read whole into the open batch. False when the
    // file is no small one (then nothing was read, or what was read waits in the source for the one
    // stream) or no worker can be had.
    bool ReadSmallFile(const std::string& name, uint64_t size);
    // The entry of the file just read waits for its batch to be deflated (`size` is that when
    // opened); the source's byte count is taken from it.
    void Enqueue(std::unique_ptr<TZipHeaderInfo> entry, const std::string& item, uint64_t size);
    // What the workers are done with goes out, and the queue is held to its bounds.
    void Drain();
    // Writes the queued entries in their order, all of them or only while more than `keep` wait
    // or their bytes exceed the queue's bound.
    void WriteQueuedFiles(size_t keep = 0);

private:
    // A small file read whole on this thread, waiting in a batch that a worker deflates (each file
    // its own stream), to be written in its turn.
    struct TQueuedFile
    {
        std::unique_ptr<TZipHeaderInfo> Entry;
        std::string Item;
        uint64_t Size = 0; // when opened
        uint64_t BytesRead = 0;
        TDeflateBlock* Batch = nullptr; // FOpenBatch or one of FBatches
        size_t Part = 0;
    };

    bool IsQueueable(const std::string& name, uint64_t size) const;
    TDeflateBlock& OpenBatch();
    // Reads the source into the batch; false when it turned out too large for a worker.
    bool ReadWhole(TDeflateBlock& batch, uint64_t limit);
    void WriteQueuedEntry();
    bool WriteQueuedHeader(TZipHeaderInfo& entry, const TQueuedFile& queued, const TDeflateBlock& job);
    void SetQueuedValues(TZipHeaderInfo& entry, const TQueuedFile& queued, const TDeflateBlock& job);
    void RetireBatch();

    const TZipOptions& FOptions;
    TEntrySource& FSource;
    TArchiveOutput& FOutput;
    TEntryData& FData;
    std::deque<TQueuedFile> FQueued;
    size_t FQueuedBytes = 0;
    std::unique_ptr<TDeflateBlock> FOpenBatch;           // being filled, not yet submitted
    std::deque<std::unique_ptr<TDeflateBlock>> FBatches; // submitted, in the order of FQueued
    std::vector<std::unique_ptr<TDeflateBlock>> FSpareBatches;
};
