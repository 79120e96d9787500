// TArchiveOutput.cpp -- the archive being written, its new directory and the writing its entries share.
#include "zip/builder/TArchiveOutput.h"

#include <algorithm>
#include <system_error>
#include <zlib.h>

#include "zip/io/TLFNFileStream.h"
#include "zip/records/ByteCodec.h"
#include "zip/records/TEndCentral.h"
#include "zip/records/TSortedZip.h"
#include "zip/records/TZipHeaderInfo.h"
#include "zip/records/ZipExceptions.h"

namespace {

// The extra block that fills a final header up to the length of the first one: the growth
// hint of the Open Packaging format, which readers skip like any unknown block.
constexpr uint16_t GrowthHintTag = 0xA220;
constexpr uint16_t GrowthHintSignature = 0xA028;
// Tag, length, signature and padding size take two bytes each, so a gap of 1 to 7 bytes cannot
// hold the block.
constexpr uint16_t GrowthHintMinimum = 8;

// Swallows what a header writer writes and only counts it, from a given position.
class THeaderLengthProbe : public platform::TStream
{
public:
    explicit THeaderLengthProbe(int64_t start) : FPosition(start) {}
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void*, size_t count) override
    {
        FPosition += static_cast<int64_t>(count);
        return count;
    }
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override
    {
        if (origin == platform::soBeginning) {
            FPosition = offset;
        } else {
            FPosition += offset;
        }
        return FPosition;
    }

private:
    int64_t FPosition;
};

void CheckedFlush(TLFNFileStream& stream)
{
    if (!stream.Flush()) {
        throw ENotEnoughRoom(ztNotEnoughRoom);
    }
}

} // namespace

TArchiveOutput::TArchiveOutput(const TZipOptions& options, const TBuildHooks& hooks) : FOptions(options), FHooks(hooks)
{
}

// The members go in reverse order: the workers are joined first.
TArchiveOutput::~TArchiveOutput() = default;

// The real header writer runs against the counting probe, so the length measured is the length
// SaveLocalToStream will write for the entry's present values.
uint64_t TArchiveOutput::LocalHeaderLength(TZipHeaderInfo& entry, uint64_t start)
{
    THeaderLengthProbe probe(static_cast<int64_t>(start));
    entry.SaveLocalToStream(probe);
    return static_cast<uint64_t>(probe.Position()) - start;
}

void TArchiveOutput::SetFirstValues(TZipHeaderInfo& entry, uint64_t size)
{
    entry.set_crc32(ProvisionalCrc);
    entry.set_compressed_size(0);
    entry.set_uncompressed_size(size);
}

void TArchiveOutput::RaiseFailure(const TDeflateBlock& block)
{
    // Failure is looked at first: a worker that threw may have left Result at the Z_OK that Submit
    // set.
    if (block.Failure) {
        std::rethrow_exception(block.Failure);
    }
    if (block.Result != Z_OK) {
        throw EZCompressionError(block.Result);
    }
}

void TArchiveOutput::Create(const std::string& name, unsigned mode, uint32_t bufferSize)
{
    FFile = std::make_unique<TLFNFileStream>(name, mode, false, bufferSize);
}

void TArchiveOutput::Finish()
{
    // The stream's own close would drop a failure to write its last buffer.
    CheckedFlush(*FFile);
    // Reached only after a good flush. When the flush throws, FFile stays set and Close() can
    // still drop it.
    FFile.reset();
}

void TArchiveOutput::Close() { FFile.reset(); }

uint64_t TArchiveOutput::Position() const { return static_cast<uint64_t>(FFile->Position()); }

void TArchiveOutput::StartDirectory(int capacity)
{
    FDirectory = std::make_unique<TSortedZip>(dupError);
    // Entries stay in the order AddWrittenEntry adds them, which is their order in the file.
    FDirectory->SetSortMode(ByNone);
    FDirectory->SetCapacity(capacity);
    FEndRecord = std::make_unique<TEndCentral>();
}

// Leaves FDirectory null, so Directory() and AddWrittenEntry must not be used again before another
// StartDirectory. The end record stays.
std::unique_ptr<TSortedZip> TArchiveOutput::TakeEntries() { return std::move(FDirectory); }

void TArchiveOutput::AddWrittenEntry(std::unique_ptr<TZipHeaderInfo> entry)
{
    FDirectory->Add(std::move(entry));
    FEndRecord->set_num_entries(FEndRecord->num_entries() + 1);
}

void TArchiveOutput::WriteData(const uint8_t* buffer, size_t count)
{
    if (FFile->Write(buffer, count) != count) {
        throw ENotEnoughRoom(ztNotEnoughRoom);
    }
    // Called without a test for an empty hook, unlike Settled and DataWritten, so it must be set.
    // When it raises, the bytes are already written.
    FHooks.CheckCancel();
}

// Expects the stream at the end of the entry's data and the entry holding its final CRC and sizes,
// since these decide how long the header is now.
void TArchiveOutput::FinishEntryHeader(TZipHeaderInfo& entry, const std::string& item, uint64_t headerStart,
                                       uint64_t dataStart)
{
    TLFNFileStream& out = *FFile;
    const uint64_t end = static_cast<uint64_t>(out.Position());
    const uint64_t reserved = dataStart - headerStart;
    const uint64_t needed = LocalHeaderLength(entry, headerStart);
    // Wraps around when needed exceeds reserved; the test below checks that case first, so the
    // wrapped value is never used.
    const uint64_t padding = reserved - needed;
    if (needed > reserved || (padding != 0 && padding < GrowthHintMinimum)) {
        throw platform::Exception("The local header of " + item + " does not fit its place");
    }
    // Set only after the header was measured. The header then announces these bytes and
    // WritePadding supplies them, so the data still begins at dataStart.
    entry.set_Lextra_field_length(static_cast<uint16_t>(padding));
    CheckedFlush(out);
    out.Seek(static_cast<int64_t>(headerStart), platform::soBeginning);
    entry.SaveLocalToStream(out);
    if (padding != 0) {
        WritePadding(padding);
    }
    CheckedFlush(out);
    // Back behind the data, or the next write would overwrite it.
    out.Seek(static_cast<int64_t>(end), platform::soBeginning);
}

void TArchiveOutput::WritePadding(uint64_t padding)
{
    std::vector<uint8_t> block;
    block.reserve(padding);
    TByteWriter hint(block);
    hint.U16(GrowthHintTag);
    // Each length leaves out what precedes it. With a padding of 20, this field is 16 (20 less tag
    // and length), the last is 12, and 12 zero bytes follow the 8 written here.
    hint.U16(static_cast<uint16_t>(padding - 4));
    hint.U16(GrowthHintSignature);
    hint.U16(static_cast<uint16_t>(padding - GrowthHintMinimum));
    block.resize(padding, 0);
    if (FFile->Write(block.data(), block.size()) != block.size()) {
        throw ENotEnoughRoom(ztNotEnoughRoom);
    }
}

void TArchiveOutput::Settle()
{
    if (!FHooks.Settled) {
        return;
    }
    const auto position = static_cast<uint64_t>(FFile->Position());
    // With 3,000,000 told last, position 4,000,000 is only 1,000,000 further and returns; from
    // 4,048,576 on the hook is called.
    if (position - FSettled < SettleBunch) {
        return;
    }
    // The flush comes before the hook, so the bytes it hears of have already left the stream's
    // buffer.
    CheckedFlush(*FFile);
    FSettled = position;
    FHooks.Settled(position);
}

void TArchiveOutput::ReportData(const TZipHeaderInfo& entry, uint64_t dataStart,
                                const std::vector<TDataPiece>& pieces) const
{
    if (!FHooks.DataWritten) {
        return;
    }
    TWrittenData data;
    data.Name = entry.filename();
    data.Start = dataStart;
    data.Method = entry.compression_method();
    if (pieces.empty()) {
        data.Pieces.push_back({entry.compressed_size(), entry.uncompressed_size(), entry.crc32()});
    } else {
        data.Pieces = pieces;
    }
    FHooks.DataWritten(data);
}

uint16_t TArchiveOutput::LevelFlags() const
{
    // Level 2 gives the fast flag, 3 to 7 give no flag, 8 and above the maximum flag.
    if (FOptions.PackLevel <= 2) {
        return GpbfFastDeflate;
    }
    return FOptions.PackLevel >= 8 ? GpbfMaximumDeflate : 0;
}

// Nothing clears FPoolFailed, so one failed start rules out workers for this object's lifetime.
// StopWorkers does not set it, and a later DeflateWorkers starts a new pool.
bool TArchiveOutput::MayHaveWorkers() const { return FOptions.ParallelDeflate.Threads > 1 && !FPoolFailed; }

TDeflatePool* TArchiveOutput::DeflateWorkers()
{
    if (!MayHaveWorkers()) {
        return nullptr;
    }
    if (!FPool) {
        // A smaller setting is raised to 32768, so one full block can supply the whole dictionary
        // of the next.
        const size_t blockSize = std::max(FOptions.ParallelDeflate.BlockSize, TDeflateBlock::DictionarySize);
        try {
            // If a thread cannot start, the pool's constructor joins those already running before
            // it rethrows, and FPool stays empty. Other exceptions, such as bad_alloc, go on to
            // the caller.
            FPool = std::make_unique<TDeflatePool>(std::min(FOptions.ParallelDeflate.Threads, MaxDeflateThreads),
                                                   blockSize);
        } catch (const std::system_error&) {
            FPoolFailed = true; // no thread to be had: the one stream does it
            return nullptr;
        }
    }
    // FPool keeps ownership; the pointer is good until StopWorkers or destruction.
    return FPool.get();
}
