// TSmallFileQueue.cpp -- small files read whole on this thread, deflated in batches by the workers,
// and written in their turn with the very bytes the one stream would write.
#include "zip/builder/TSmallFileQueue.h"

#include <algorithm>

#include "zip/builder/TArchiveOutput.h"
#include "zip/builder/TEntryData.h"
#include "zip/builder/TEntrySource.h"
#include "zip/io/MatchesPatternList.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/records/ScopeExit.h"
#include "zip/records/TZipHeaderInfo.h"

namespace {

// A queued file holds less than WholeFileLimit() bytes, and the queue as a whole at most QueueBytes: with the deflated
// copies the queue stays below twice that. Files go to the workers in batches of about BatchBytes or BatchFiles, so
// that a worker is woken once for many small files.
constexpr size_t QueueBytes = 8 << 20;
constexpr size_t BatchBytes = 256 << 10;
constexpr size_t BatchFiles = 64;

} // namespace

TSmallFileQueue::TSmallFileQueue(const TZipOptions& options, TEntrySource& source, TArchiveOutput& output,
                                 TEntryData& data)
    : FOptions(options), FSource(source), FOutput(output), FData(data)
{
}

TSmallFileQueue::~TSmallFileQueue() = default;

bool TSmallFileQueue::IsQueueable(const std::string& name, uint64_t size) const
{
    const uint64_t limit = FData.WholeFileLimit();
    return FOptions.ParallelDeflate.Threads > 1 && FOptions.PackLevel != 0 && size < limit &&
           !MatchesPatternList(FOptions.NoCompressList, name);
}

bool TSmallFileQueue::ReadSmallFile(const std::string& name, uint64_t size)
{
    if (!IsQueueable(name, size)) {
        return false;
    }
    if (!FOutput.DeflateWorkers()) {
        return false;
    }
    TDeflateBlock& batch = OpenBatch();
    return ReadWhole(batch, FData.WholeFileLimit());
}

TDeflateBlock& TSmallFileQueue::OpenBatch()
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
bool TSmallFileQueue::ReadWhole(TDeflateBlock& batch, uint64_t limit)
{
    uint8_t* const in = FData.InBuffer();
    FSource.Start(TArchiveOutput::Zip64ReserveFrom);
    std::vector<uint8_t>& data = batch.Whole;
    const size_t start = data.size();
    {
        FSource.SetCrcByBlocks(true);
        TScopeExit crcHere([&] { FSource.SetCrcByBlocks(false); });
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

void TSmallFileQueue::Enqueue(std::unique_ptr<TZipHeaderInfo> entry, const std::string& item, uint64_t size)
{
    TDeflateBlock& batch = *FOpenBatch;
    const size_t start = batch.PartEnds.empty() ? 0 : batch.PartEnds.back();
    FQueuedBytes += batch.Whole.size() - start;
    batch.PartEnds.push_back(batch.Whole.size());
    TQueuedFile queued;
    queued.Entry = std::move(entry);
    queued.Item = item;
    queued.Size = size;
    queued.BytesRead = FSource.BytesRead();
    queued.Batch = &batch;
    queued.Part = batch.PartEnds.size() - 1;
    FQueued.push_back(std::move(queued));
    if (batch.Whole.size() >= BatchBytes || batch.PartEnds.size() >= BatchFiles) {
        FOutput.DeflateWorkers()->Submit(batch);
        FBatches.push_back(std::move(FOpenBatch));
    }
}

void TSmallFileQueue::Drain()
{
    TDeflatePool& pool = *FOutput.DeflateWorkers();
    while (!FQueued.empty() && FQueued.front().Batch != FOpenBatch.get() && pool.IsDone(*FQueued.front().Batch)) {
        WriteQueuedEntry();
    }
    WriteQueuedFiles(BatchFiles * 4 * static_cast<size_t>(FOptions.ParallelDeflate.Threads));
}

void TSmallFileQueue::WriteQueuedFiles(size_t keep)
{
    while (!FQueued.empty() && (FQueued.size() > keep || FQueuedBytes > QueueBytes)) {
        WriteQueuedEntry();
    }
}

// The oldest queued file as the one stream writes it.
void TSmallFileQueue::WriteQueuedEntry()
{
    TQueuedFile& queued = FQueued.front();
    TDeflatePool& pool = *FOutput.DeflateWorkers();
    if (queued.Batch == FOpenBatch.get()) {
        // Its batch is not full yet, and its turn has come.
        pool.Submit(*FOpenBatch);
        FBatches.push_back(std::move(FOpenBatch));
    }
    TDeflateBlock& job = *queued.Batch;
    pool.Wait(job);
    TZipHeaderInfo& entry = *queued.Entry;
    const uint64_t headerStart = FOutput.Position();
    const bool rewrite = WriteQueuedHeader(entry, queued, job);
    const uint64_t dataStart = FOutput.Position();
    const size_t outStart = queued.Part == 0 ? 0 : job.PartOutEnds[queued.Part - 1];
    const size_t outSize = job.PartOutEnds[queued.Part] - outStart;
    for (size_t done = 0; done < outSize;) {
        const size_t piece = std::min(outSize - done, DeflateBufferSize);
        FOutput.WriteData(job.WholeOut.data() + outStart + done, piece);
        done += piece;
    }
    if (rewrite) {
        FOutput.FinishEntryHeader(entry, queued.Item, headerStart, dataStart);
    }
    FData.ClearPieces();
    FOutput.ReportData(entry, dataStart, FData.Pieces());
    FOutput.AddWrittenSource(queued.Item);
    FQueuedBytes -= job.PartEnds[queued.Part] - (queued.Part == 0 ? 0 : job.PartEnds[queued.Part - 1]);
    const bool lastOfBatch = queued.Part + 1 == job.PartEnds.size();
    FOutput.AddWrittenEntry(std::move(queued.Entry));
    FQueued.pop_front();
    if (lastOfBatch) {
        RetireBatch();
    }
    // A small entry's header is final once its data is written.
    FOutput.Settle();
}

// The first header of a small file mostly has its final length already (it needs no zip64
// fields), and then it is written once, with the final values, where the one stream writes a
// first one and overwrites it: the bytes are the same. Otherwise it is written as the one stream
// writes it, and true tells that the final header goes over it after the data.
bool TSmallFileQueue::WriteQueuedHeader(TZipHeaderInfo& entry, const TQueuedFile& queued, const TDeflateBlock& job)
{
    entry.set_relative_offset(FOutput.Position());
    TArchiveOutput::SetFirstValues(entry, queued.Size);
    const uint64_t firstLength = TArchiveOutput::LocalHeaderLength(entry, 0);
    TArchiveOutput::RaiseFailure(job);
    SetQueuedValues(entry, queued, job);
    if (TArchiveOutput::LocalHeaderLength(entry, 0) == firstLength) {
        entry.SaveLocalToStream(FOutput.Stream());
        return false;
    }
    const uint32_t crc = entry.crc32();
    const uint64_t compressed = entry.compressed_size();
    TArchiveOutput::SetFirstValues(entry, queued.Size);
    entry.SaveLocalToStream(FOutput.Stream());
    entry.set_crc32(crc);
    entry.set_compressed_size(compressed);
    entry.set_uncompressed_size(queued.BytesRead);
    return true;
}

void TSmallFileQueue::SetQueuedValues(TZipHeaderInfo& entry, const TQueuedFile& queued, const TDeflateBlock& job)
{
    const size_t outStart = queued.Part == 0 ? 0 : job.PartOutEnds[queued.Part - 1];
    entry.set_compression_method(MethodDeflated);
    entry.set_uncompressed_size(queued.BytesRead);
    entry.set_compressed_size(job.PartOutEnds[queued.Part] - outStart);
    entry.set_crc32(job.PartCrcs[queued.Part]);
    entry.set_general_purpose_bit_flag(entry.general_purpose_bit_flag() | FOutput.LevelFlags());
}

// The oldest batch is written out and becomes a spare, keeping its buffers unless they are large.
void TSmallFileQueue::RetireBatch()
{
    std::unique_ptr<TDeflateBlock> spare = std::move(FBatches.front());
    FBatches.pop_front();
    if (spare->Whole.capacity() > 2 * BatchBytes) {
        std::vector<uint8_t>().swap(spare->Whole);
        std::vector<uint8_t>().swap(spare->WholeOut);
    }
    FSpareBatches.push_back(std::move(spare));
}
