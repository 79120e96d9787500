// TArchiveBuilder.h -- one Zip call's work: a new archive written entry by entry (files read once,
// stored or deflated, small files and large ones on the deflate workers), then its central
// directory and end record. It owns everything the writing needs and hands the new directory over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "zip/builder/TDeflatePool.h"
#include "zip/builder/TEntrySource.h"
#include "zip/builder/TZipOptions.h"
#include "zip/records/ZipRecords.h"

class TEndCentral;
class TLFNFileStream;
class TSortedZip;
class TZipEntryView;
class TZipHeaderInfo;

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

// What the writing asks of the writer it works for.
struct TBuildHooks
{
    std::function<std::unique_ptr<TZipHeaderInfo>()> CreateEntry;          // every new entry comes from here
    std::function<void()> CheckCancel;                                     // after each write; may raise
    std::function<void(const std::string& path)> SizeWarning;              // the file changed while read
    std::function<void(const std::string& name, uint64_t bytes)> Progress; // source bytes taken
    std::function<void(uint64_t bytes)> Settled; // the archive's first bytes are final; may be empty
};

class TArchiveBuilder
{
public:
    // The options must outlive the builder; bufferSize is that of the archive and source streams.
    TArchiveBuilder(const TZipOptions& options, uint32_t bufferSize, TBuildHooks hooks);
    ~TArchiveBuilder(); // joins the deflate workers; never touches the archive's file
    TArchiveBuilder(const TArchiveBuilder&) = delete;
    TArchiveBuilder& operator=(const TArchiveBuilder&) = delete;

    // Writes the new archive zipName with an entry for each item that qualifies, in their order,
    // and answers the number of entries. The file is created exclusively (an existing one is
    // refused, never overwritten); on any failure it is deleted again and the exception goes on.
    // knownEntries (the writer's directory so far) only sizes the lists.
    int BuildArchive(const std::string& zipName, const std::vector<std::string>& items, int knownEntries);
    // Deletes the archive written: what followed its writing failed.
    void DiscardArchive();

    // --- the result, after BuildArchive ---
    const std::string& ArchiveName() const { return FtmpZipName; }
    std::unique_ptr<TSortedZip> TakeEntries(); // the new directory in file order
    const TEndCentral& EndRecord() const { return *Ftmpecrec; }
    // The sources of the entries written (all of them, also after a failure: for Dispose).
    const std::vector<std::string>& WrittenSources() const { return FWritten; }
    // The files packed under another name than their own (also those of a failed call).
    std::vector<TRenamedFile> TakeRenamed() { return std::move(FRenamed); }
    // The files that could not be packed whole, in their order (also those of a failed call).
    std::vector<TMissedFile> TakeMissed() { return std::move(FMissed); }

private:
    class TParallelDeflation;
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

    // A local header is written before the data and again, with the final values, over the same
    // bytes after it, so both must have one length. A file that starts within this margin of 4 GiB
    // (or above) gets the zip64 sizes in its first header already; a smaller one may give at most
    // Zip64Marker32 - margin bytes, so that neither its size nor its deflated size can need zip64
    // later (deflate makes incompressible data larger by some 0.03 %, about 1.3 MiB at 4 GiB).
    static constexpr uint64_t Zip64Margin = 64ull << 20;
    static constexpr uint64_t Zip64ReserveFrom = Zip64Marker32 - Zip64Margin;
    // The CRC of a first header, before the data is read.
    static constexpr uint32_t ProvisionalCrc = 0xFFFFFFFF;
    // The archive is settled in steps of at least this many bytes, so that small entries cost no
    // flush each.
    static constexpr uint64_t SettleBunch = 1 << 20;

    // The length of the entry's local header as it stands, written at `start`.
    static uint64_t LocalHeaderLength(TZipHeaderInfo& entry, uint64_t start);
    // Raises what stopped a worker on the block.
    static void RaiseFailure(const TDeflateBlock& block);

    // --- BuildArchive's steps ---
    void CreateArchive(const std::string& zipName);
    void StartDirectory(int capacity);
    // Answers true when the item became an entry (written, or queued and written later).
    bool AddItem(const std::string& item);
    void WriteCentralDirectory();
    void WriteEndRecord();

    // --- one file ---
    bool AddFileToArchive(const std::string& item);
    // The source opened into the working entry and named (false when it is left out).
    bool OpenSourceEntry(const std::string& item, uint64_t& size);
    bool IsPackableFile(const std::string& item, int& attr) const;
    // False when the name is taken and duplicates are not renamed.
    bool NameEntry(const std::string& item);
    // Notes a file that is not in the archive whole (TakeMissed).
    void Miss(const std::string& item, TMissReason reason, int error = 0);
    // The file's size changed while it was read: noted as missed, and the writer's warning.
    void SourceChanged(const std::string& item);
    bool IsDuplicateName(const TZipHeaderInfo& entry) const;
    // Its header, data and final header written.
    void WriteOpenedEntry(const std::string& item, uint64_t size);
    void WriteFirstHeader(TZipHeaderInfo& entry, uint64_t size);
    // The first header's values: the provisional CRC, no data yet, and `size` as the size.
    static void SetFirstValues(TZipHeaderInfo& entry, uint64_t size);
    void WriteEntryData(TZipHeaderInfo& entry);
    void SetFinalValues(TZipHeaderInfo& entry, const std::string& item, uint64_t size, uint64_t dataStart);
    // The final header over the first one; an unused zip64 reservation becomes padding. The
    // archive is left at the end of the entry's data.
    void FinishEntryHeader(TZipHeaderInfo& entry, const std::string& item, uint64_t headerStart, uint64_t dataStart);
    void WritePadding(uint64_t padding);
    // Everything written so far is final: once it is SettleBunch bytes more than the Settled hook
    // heard of last, it reaches the file (a flush) and the hook hears of it.
    void Settle();
    // A folder item: an entry without data, named after the folder's last part with a final '/'.
    bool AddFolderToArchive(const std::string& item);
    // The working entry, written, joins the names and the new directory.
    void AddToDirectory();
    // A written entry joins the new directory (its name is known already).
    void AddWrittenEntry(std::unique_ptr<TZipHeaderInfo> entry);
    bool Stored(const TZipHeaderInfo& entry) const;
    uint16_t LevelFlags() const;

    // --- entry data, read from the source and written to the archive ---
    void DeflateEntryData();
    TDeflatePool* WorkersForLargeFile();
    void DeflateOneStream();
    void DeflateEntryDataParallel(TDeflatePool& pool);
    void StoreEntryData();
    // Raises ENotEnoughRoom when the archive takes fewer bytes, then runs the cancel-and-pause check.
    void WriteArchiveData(const uint8_t* buffer, size_t count);
    void AllocateBuffers(bool forDeflate);
    // The pool of deflate workers, started when first wanted; nullptr with one thread or when no
    // thread can be had.
    TDeflatePool* DeflateWorkers();

    // --- small files on the workers (TArchiveBuilderQueue.cpp) ---
    // A small opened source is read whole here and deflated by a worker; its entry waits in the
    // queue and is written in its turn. False when the file is no small one (then nothing was
    // read, or what was read waits in the source for the one stream) or no worker can be had.
    bool QueueSmallFile(const std::string& item, uint64_t size);
    bool IsQueueable(uint64_t size) const;
    TDeflateBlock& OpenBatch();
    // Reads the source into the batch; false when it turned out too large for a worker.
    bool ReadWhole(TDeflateBlock& batch, uint64_t limit);
    void Enqueue(TDeflateBlock& batch, const std::string& item, uint64_t size);
    // What the workers are done with goes out, and the queue is held to its bounds.
    void DrainQueue(TDeflatePool& pool);
    // Writes the queued entries in their order, all of them or only while more than `keep` wait
    // or their bytes exceed the queue's bound.
    void WriteQueuedFiles(size_t keep = 0);
    void WriteQueuedEntry();
    bool WriteQueuedHeader(TZipHeaderInfo& entry, const TQueuedFile& queued, const TDeflateBlock& job);
    void SetQueuedValues(TZipHeaderInfo& entry, const TQueuedFile& queued, const TDeflateBlock& job);
    void RetireBatch();

    const TZipOptions& FOptions;
    const uint32_t FBufferSize;
    const TBuildHooks FHooks;

    std::string FtmpZipName;
    bool FCreated = false;                         // FtmpZipName is ours to delete on failure
    std::unique_ptr<TLFNFileStream> Fzfile;        // the archive being written
    std::unique_ptr<TZipEntryView> Ftmpfiles;      // names written so far, ByName
    std::unique_ptr<TSortedZip> Ftmpfiles2;        // the new directory in file order
    std::unique_ptr<TEndCentral> Ftmpecrec;        // its end record
    std::unique_ptr<TZipHeaderInfo> Ftmpfile_info; // the entry being written
    TEntrySource FSource;                          // its source file
    std::vector<std::string> FWritten;
    std::vector<TRenamedFile> FRenamed;
    std::vector<TMissedFile> FMissed;
    uint64_t FSettled = 0; // what the Settled hook was told last

    // The queue of small files. Declared before FPool, so that the workers are joined before these go.
    std::deque<TQueuedFile> FQueued;
    size_t FQueuedBytes = 0;
    std::unique_ptr<TDeflateBlock> FOpenBatch;           // being filled, not yet submitted
    std::deque<std::unique_ptr<TDeflateBlock>> FBatches; // submitted, in the order of FQueued
    std::vector<std::unique_ptr<TDeflateBlock>> FSpareBatches;

    std::unique_ptr<uint8_t[]> FInBuffer;  // DeflateBufferSize bytes
    std::unique_ptr<uint8_t[]> FOutBuffer; // DeflateBufferSize bytes
    TStreamDeflater FDeflater;
    // The deflate workers, started at the first file that wants them; destroyed (joined) first.
    std::unique_ptr<TDeflatePool> FPool;
    bool FPoolFailed = false; // no thread could be started: one stream for every file
};
