// TZipWork.h -- the working state of one Zip call: the streams, the lists and the entry being written.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "zip/io/TLFNFileStream.h"
#include "zip/records/TEndCentral.h"
#include "zip/records/TSortedZip.h"
#include "zip/records/TZipHeaderInfo.h"
#include "zip/writer/TDeflatePool.h"

class TZipWork
{
public:
    TZipWork() = default;
    ~TZipWork();
    TZipWork(const TZipWork&) = delete;
    TZipWork& operator=(const TZipWork&) = delete;

    // The deflate stream, ready for the next entry: set up for the first one and reset for each
    // later one, so that its state and the buffers below are allocated once per Zip call.
    z_stream& Deflater(int level);

    std::unique_ptr<TLFNFileStream> zfile;   // the archive being written
    std::unique_ptr<TLFNFileStream> IFile;   // the source file being added
    std::unique_ptr<TZipEntryView> tmpfiles; // names written so far, ByName
    std::unique_ptr<TSortedZip> tmpfiles2;   // the new directory in file order
    std::unique_ptr<TEndCentral> tmpecrec;
    std::unique_ptr<TZipHeaderInfo> tmpfile_info; // the entry being written
    std::string tmpZipName;
    bool UsingTempFile = false;
    bool Created = false; // tmpZipName is ours to delete on failure

    uint32_t Crc32Val = 0;    // zlib's running CRC of the source bytes read
    bool CrcByBlocks = false; // the deflate workers take the CRC of each block instead
    uint64_t BytesRead = 0;   // source bytes of the current entry
    uint64_t ReadLimit = std::numeric_limits<uint64_t>::max();
    bool Outgrown = false;            // the source held more than ReadLimit bytes
    std::vector<std::string> Written; // sources of the entries written, for Dispose

    // Small files read whole on this thread, gathered into batches that a worker deflates (each
    // file its own stream), waiting to be written in their turn. Declared before Pool, so that
    // the workers are joined before these go.
    struct TQueuedFile
    {
        std::unique_ptr<TZipHeaderInfo> Entry;
        std::string Item;
        uint64_t Size = 0; // when opened
        uint64_t BytesRead = 0;
        TDeflateBlock* Batch = nullptr; // OpenBatch or one of Batches
        size_t Part = 0;
    };
    std::deque<TQueuedFile> Queued;
    size_t QueuedBytes = 0;
    std::unique_ptr<TDeflateBlock> OpenBatch;           // being filled, not yet submitted
    std::deque<std::unique_ptr<TDeflateBlock>> Batches; // submitted, in the order of Queued
    std::vector<std::unique_ptr<TDeflateBlock>> SpareJobs;
    // Bytes of a small file already read (and counted) that the one stream takes before the rest
    // of the file, when the file turned out larger than a worker takes.
    std::vector<uint8_t> Prefix;
    size_t PrefixTaken = 0;

    std::unique_ptr<uint8_t[]> InBuffer;  // DeflateBufferSize bytes, or StoreBufferSize when storing
    std::unique_ptr<uint8_t[]> OutBuffer; // DeflateBufferSize bytes
    // The deflate workers, started at the first large file; destroyed (joined) before the rest.
    std::unique_ptr<TDeflatePool> Pool;
    bool PoolFailed = false; // no thread could be started: one stream for every file

private:
    z_stream FDeflater{};
    bool FDeflaterReady = false;
};
