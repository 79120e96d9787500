// TArchiveBuilderQueue.cpp -- small files read whole on this thread, deflated in batches by the
// workers, and written in their turn with the very bytes the one stream would write.
#include "zip/builder/TArchiveBuilder.h"

#include <algorithm>

#include "zip/io/MatchesPatternList.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/records/ScopeExit.h"
#include "zip/records/TSortedZip.h"
#include "zip/records/TZipHeaderInfo.h"

namespace {

// A queued file holds less than WholeFileLimit() bytes, and the queue as a whole at most QueueBytes: with the deflated
// copies the queue stays below twice that. Files go to the workers in batches of about BatchBytes or BatchFiles, so
// that a worker is woken once for many small files.
constexpr size_t QueueBytes = 8 << 20;
constexpr size_t BatchBytes = 256 << 10;
constexpr size_t BatchFiles = 64;

} // namespace

bool TArchiveBuilder::IsQueueable(uint64_t size) const
{
    const uint64_t limit = WholeFileLimit();
    return FOptions.ParallelDeflate.Threads > 1 && FOptions.PackLevel != 0 && size < limit &&
           !MatchesPatternList(FOptions.NoCompressList, Ftmpfile_info->filename());
}

bool TArchiveBuilder::QueueSmallFile(const std::string& item, uint64_t size)
{
    if (!IsQueueable(size)) {
        return false;
    }
    TDeflatePool* pool = DeflateWorkers();
    if (!pool) {
        return false;
    }
    TDeflateBlock& batch = OpenBatch();
    if (!ReadWhole(batch, WholeFileLimit())) {
        return false;
    }
    FHooks.CheckCancel();
    if (FSource.BytesRead() < size) {
        SourceChanged(item);
    }
    FSource.Close();
    Enqueue(batch, item, size);
    DrainQueue(*pool);
    return true;
}

TDeflateBlock& TArchiveBuilder::OpenBatch()
{
    if (!FOpenBatch) {
        if (FSpareBatches.empty()) {
            FOpenBatch = std::make_unique<TDeflateBlock>();
            FOpenBatch->IsWhole = true;
        } else {
            FOpenBatch = std::move(FSpareBatches.back());
            FSpareBatches.pop_back();
        }
        FOpenBatch->Level = FOptions.PackLevel;
        FOpenBatch->Engine = FOptions.ParallelDeflate.Engine;
        FOpenBatch->Whole.clear();
        FOpenBatch->PartEnds.clear();
    }
    return *FOpenBatch;
}

// Read as the one stream reads, with the same progress; the worker takes the CRC.
bool TArchiveBuilder::ReadWhole(TDeflateBlock& batch, uint64_t limit)
{
    AllocateBuffers(false);
    FSource.Start(Zip64ReserveFrom);
    std::vector<uint8_t>& data = batch.Whole;
    const size_t start = data.size();
    {
        FSource.SetCrcByBlocks(true);
        TScopeExit crcHere([&] { FSource.SetCrcByBlocks(false); });
        uint8_t* const in = FInBuffer.get();
        for (;;) {
            const size_t n = FSource.ReadSourceData(in, DeflateBufferSize);
            data.insert(data.end(), in, in + n);
            if (n == 0 || data.size() - start >= limit) {
                break;
            }
        }
    }
    if (data.size() - start >= limit) {
        // It grew while it was read: the one stream takes what was read, then the rest.
        FSource.KeepTaken(std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(start), data.end()));
        data.resize(start);
        return false;
    }
    return true;
}

void TArchiveBuilder::Enqueue(TDeflateBlock& batch, const std::string& item, uint64_t size)
{
    const size_t start = batch.PartEnds.empty() ? 0 : batch.PartEnds.back();
    FQueuedBytes += batch.Whole.size() - start;
    batch.PartEnds.push_back(batch.Whole.size());
    Ftmpfiles->AddObject(Ftmpfile_info.get()); // a later file of the same name is left out
    TQueuedFile queued;
    queued.Entry = std::move(Ftmpfile_info);
    queued.Item = item;
    queued.Size = size;
    queued.BytesRead = FSource.BytesRead();
    queued.Batch = &batch;
    queued.Part = batch.PartEnds.size() - 1;
    FQueued.push_back(std::move(queued));
    if (batch.Whole.size() >= BatchBytes || batch.PartEnds.size() >= BatchFiles) {
        FPool->Submit(batch);
        FBatches.push_back(std::move(FOpenBatch));
    }
}

void TArchiveBuilder::DrainQueue(TDeflatePool& pool)
{
    while (!FQueued.empty() && FQueued.front().Batch != FOpenBatch.get() && pool.IsDone(*FQueued.front().Batch)) {
        WriteQueuedEntry();
    }
    WriteQueuedFiles(BatchFiles * 4 * static_cast<size_t>(FOptions.ParallelDeflate.Threads));
}

void TArchiveBuilder::WriteQueuedFiles(size_t keep)
{
    while (!FQueued.empty() && (FQueued.size() > keep || FQueuedBytes > QueueBytes)) {
        WriteQueuedEntry();
    }
}

// The oldest queued file as the one stream writes it.
void TArchiveBuilder::WriteQueuedEntry()
{
    TQueuedFile& queued = FQueued.front();
    if (queued.Batch == FOpenBatch.get()) {
        // Its batch is not full yet, and its turn has come.
        FPool->Submit(*FOpenBatch);
        FBatches.push_back(std::move(FOpenBatch));
    }
    TDeflateBlock& job = *queued.Batch;
    FPool->Wait(job);
    TZipHeaderInfo& entry = *queued.Entry;
    const uint64_t headerStart = static_cast<uint64_t>(Fzfile->Position());
    const bool rewrite = WriteQueuedHeader(entry, queued, job);
    const uint64_t dataStart = static_cast<uint64_t>(Fzfile->Position());
    const size_t outStart = queued.Part == 0 ? 0 : job.PartOutEnds[queued.Part - 1];
    const size_t outSize = job.PartOutEnds[queued.Part] - outStart;
    for (size_t done = 0; done < outSize;) {
        const size_t piece = std::min(outSize - done, DeflateBufferSize);
        WriteArchiveData(job.WholeOut.data() + outStart + done, piece);
        done += piece;
    }
    if (rewrite) {
        FinishEntryHeader(entry, queued.Item, headerStart, dataStart);
    }
    FPieces.clear();
    ReportData(entry, dataStart);
    FWritten.push_back(queued.Item);
    FQueuedBytes -= job.PartEnds[queued.Part] - (queued.Part == 0 ? 0 : job.PartEnds[queued.Part - 1]);
    const bool lastOfBatch = queued.Part + 1 == job.PartEnds.size();
    AddWrittenEntry(std::move(queued.Entry));
    FQueued.pop_front();
    if (lastOfBatch) {
        RetireBatch();
    }
    // A small entry's header is final once its data is written.
    Settle();
}

// The first header of a small file mostly has its final length already (it needs no zip64
// fields), and then it is written once, with the final values, where the one stream writes a
// first one and overwrites it: the bytes are the same. Otherwise it is written as the one stream
// writes it, and true tells that the final header goes over it after the data.
bool TArchiveBuilder::WriteQueuedHeader(TZipHeaderInfo& entry, const TQueuedFile& queued, const TDeflateBlock& job)
{
    entry.set_relative_offset(static_cast<uint64_t>(Fzfile->Position()));
    SetFirstValues(entry, queued.Size);
    const uint64_t firstLength = LocalHeaderLength(entry, 0);
    RaiseFailure(job);
    SetQueuedValues(entry, queued, job);
    if (LocalHeaderLength(entry, 0) == firstLength) {
        entry.SaveLocalToStream(*Fzfile);
        return false;
    }
    const uint32_t crc = entry.crc32();
    const uint64_t compressed = entry.compressed_size();
    SetFirstValues(entry, queued.Size);
    entry.SaveLocalToStream(*Fzfile);
    entry.set_crc32(crc);
    entry.set_compressed_size(compressed);
    entry.set_uncompressed_size(queued.BytesRead);
    return true;
}

void TArchiveBuilder::SetQueuedValues(TZipHeaderInfo& entry, const TQueuedFile& queued, const TDeflateBlock& job)
{
    const size_t outStart = queued.Part == 0 ? 0 : job.PartOutEnds[queued.Part - 1];
    entry.set_compression_method(MethodDeflated);
    entry.set_uncompressed_size(queued.BytesRead);
    entry.set_compressed_size(job.PartOutEnds[queued.Part] - outStart);
    entry.set_crc32(job.PartCrcs[queued.Part]);
    entry.set_general_purpose_bit_flag(entry.general_purpose_bit_flag() | LevelFlags());
}

// The oldest batch is written out and becomes a spare, keeping its buffers unless they are large.
void TArchiveBuilder::RetireBatch()
{
    std::unique_ptr<TDeflateBlock> spare = std::move(FBatches.front());
    FBatches.pop_front();
    if (spare->Whole.capacity() > 2 * BatchBytes) {
        std::vector<uint8_t>().swap(spare->Whole);
        std::vector<uint8_t>().swap(spare->WholeOut);
    }
    FSpareBatches.push_back(std::move(spare));
}
