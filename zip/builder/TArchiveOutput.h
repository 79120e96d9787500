// TArchiveOutput.h -- the archive being written: its file, the new directory so far, and what the
// writing of every entry shares (data bytes, final headers, settling, the deflate workers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/builder/TBuildHooks.h"
#include "zip/builder/TDeflatePool.h"
#include "zip/builder/TWrittenData.h"
#include "zip/builder/TZipOptions.h"
#include "zip/records/ZipRecords.h"

class TEndCentral;
class TLFNFileStream;
class TSortedZip;
class TZipHeaderInfo;

class TArchiveOutput
{
public:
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

    // The options and hooks must outlive the output.
    TArchiveOutput(const TZipOptions& options, const TBuildHooks& hooks);
    ~TArchiveOutput();
    TArchiveOutput(const TArchiveOutput&) = delete;
    TArchiveOutput& operator=(const TArchiveOutput&) = delete;

    // The length of the entry's local header as it stands, written at `start`.
    static uint64_t LocalHeaderLength(TZipHeaderInfo& entry, uint64_t start);
    // The first header's values: the provisional CRC, no data yet, and `size` as the size.
    static void SetFirstValues(TZipHeaderInfo& entry, uint64_t size);
    // Raises what stopped a worker on the block.
    static void RaiseFailure(const TDeflateBlock& block);

    // --- the file ---
    void Create(const std::string& name, unsigned mode, uint32_t bufferSize);
    // Its last bytes reach the file (ENotEnoughRoom when they cannot) and it is closed.
    void Finish();
    // Closed without a last flush.
    void Close();
    TLFNFileStream& Stream() { return *FFile; }
    uint64_t Position() const;

    // --- the new directory ---
    void StartDirectory(int capacity);
    TSortedZip& Directory() { return *FDirectory; }
    TEndCentral& EndRecord() { return *FEndRecord; }
    const TEndCentral& EndRecord() const { return *FEndRecord; }
    std::unique_ptr<TSortedZip> TakeEntries();
    // A written entry joins the new directory (its name is known already).
    void AddWrittenEntry(std::unique_ptr<TZipHeaderInfo> entry);
    // The source of an entry whose data is written.
    void AddWrittenSource(const std::string& item) { FWritten.push_back(item); }
    const std::vector<std::string>& WrittenSources() const { return FWritten; }

    // --- what entries share ---
    // Raises ENotEnoughRoom when the archive takes fewer bytes, then runs the cancel-and-pause check.
    void WriteData(const uint8_t* buffer, size_t count);
    void CheckCancel() const { FHooks.CheckCancel(); }
    // The final header over the first one; an unused zip64 reservation becomes padding. The
    // archive is left at the end of the entry's data.
    void FinishEntryHeader(TZipHeaderInfo& entry, const std::string& item, uint64_t headerStart, uint64_t dataStart);
    // Everything written so far is final: once it is SettleBunch bytes more than the Settled hook
    // heard of last, it reaches the file (a flush) and the hook hears of it.
    void Settle();
    // The DataWritten hook hears of the entry's data: its pieces, or one piece of all of it.
    void ReportData(const TZipHeaderInfo& entry, uint64_t dataStart, const std::vector<TDataPiece>& pieces) const;
    uint16_t LevelFlags() const;
    // False with one thread or once no thread could be had.
    bool MayHaveWorkers() const;
    // The pool of deflate workers, started when first wanted; nullptr with one thread or when no
    // thread can be had.
    TDeflatePool* DeflateWorkers();
    // Joins the workers: nothing of theirs is deflated afterwards.
    void StopWorkers() { FPool.reset(); }

private:
    void WritePadding(uint64_t padding);

    const TZipOptions& FOptions;
    const TBuildHooks& FHooks;
    std::unique_ptr<TLFNFileStream> FFile;
    std::unique_ptr<TSortedZip> FDirectory; // the new directory in file order
    std::unique_ptr<TEndCentral> FEndRecord;
    std::vector<std::string> FWritten;
    uint64_t FSettled = 0; // what the Settled hook was told last
    std::unique_ptr<TDeflatePool> FPool;
    bool FPoolFailed = false; // no thread could be started: one stream for every file
};
