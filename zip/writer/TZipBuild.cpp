// TZipBuild.cpp -- Zip: writing a new archive entry by entry, then its central directory and end record.
#include "zip/writer/TZip.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>
#include <zlib.h>

#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/ShownText.h"
#include "zip/io/MatchesPatternList.h"
#include "zip/reader/Crc32.h"
#include "zip/reader/ScopeExit.h"
#include "zip/reader/TOperationFrame.h"
#include "zip/records/ByteCodec.h"
#include "zip/records/DosDateTime.h"
#include "zip/records/ZipExceptions.h"
#include "zip/records/ZipRecords.h"
#include "zip/writer/TZipWork.h"

namespace {

// A local header is written before the data and again, with the final values, over the same
// bytes after it, so both must have one length. A file that starts within this margin of 4 GiB
// (or above) gets the zip64 sizes in its first header already; a smaller one may give at most
// Zip64Marker32 - margin bytes, so that neither its size nor its deflated size can need zip64 later
// (deflate makes incompressible data larger by some 0.03 %, about 1.3 MiB at 4 GiB).
constexpr uint64_t Zip64Margin = 64ull << 20;
constexpr uint64_t Zip64ReserveFrom = Zip64Marker32 - Zip64Margin;

// The extra block that fills a final header up to the length of the first one: the growth
// hint of the Open Packaging format, which readers skip like any unknown block.
constexpr uint16_t GrowthHintTag = 0xA220;
constexpr uint16_t GrowthHintSignature = 0xA028;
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

std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void CheckedFlush(TLFNFileStream& stream)
{
    if (!stream.Flush()) {
        throw ENotEnoughRoom(ztNotEnoughRoom);
    }
}

uint16_t LevelFlags(int packLevel)
{
    if (packLevel <= 2) {
        return GpbfFastDeflate;
    }
    return packLevel >= 8 ? GpbfMaximumDeflate : 0;
}

} // namespace

int TZip::Zip()
{
    TOperationFrame frame(*this);
    return BuildArchive();
}

int TZip::BuildArchive()
{
    if (TrimBlanks(Options().ZipName).empty() && !ArchiveStreamOpen()) {
        return 0;
    }
    ClearCancelRequest();
    const TZipSortMode oldSortMode = Options().SortMode;
    FWork = std::make_unique<TZipWork>();
    FRenamed.clear();
    TZipWork& work = *FWork;
    TScopeExit dropWork([&] { FWork.reset(); });
    int written = 0;
    {
        TOperationFrame frame(*this, omZip);
        frame.KeepArchiveOpen();
        Sort(ByNone);
        TScopeExit restore([&] {
            Sort(oldSortMode);
            Options().FilesList.clear();
        });
        try {
            if (!Options().FilesList.empty()) {
                int numFiles = 0;
                uint64_t totalBytes = 0;
                ExpandFilesList(numFiles, totalBytes);
            }
            // Only the new-archive road is built: an existing file is refused by the exclusive
            // create below, never overwritten or deleted.
            work.tmpZipName = Options().ZipName;
            work.UsingTempFile = false;
            work.zfile = std::make_unique<TLFNFileStream>(work.tmpZipName,
                                                          platform::fmCreate | platform::fmShareExclusive |
                                                              platform::fmExclusive |
                                                              (FZipOptions.PrivateArchive ? platform::fmPrivate : 0u),
                                                          false, static_cast<uint32_t>(Options().BufferedStreamSize));
            work.Created = true;

            const int capacity = static_cast<int>(Options().FilesList.size()) + Count();
            work.tmpfiles = std::make_unique<TZipEntryView>(dupError);
            work.tmpfiles->SetSortMode(ByName);
            work.tmpfiles->SetCapacity(capacity);
            work.tmpfiles2 = std::make_unique<TSortedZip>(dupError);
            work.tmpfiles2->SetSortMode(ByNone);
            work.tmpfiles2->SetCapacity(capacity);
            work.tmpecrec = std::make_unique<TEndCentral>();

            const size_t items = Options().FilesList.size();
            for (size_t i = 0; i < items; ++i) {
                work.tmpfile_info = CreateEntryRecord();
                const std::string& item = Options().FilesList[i];
                bool added = false;
                if (!item.empty() && item.back() == platform::PathDelim) {
                    WriteQueuedFiles();
                    added = AddFolderToArchive(item);
                } else if (uint64_t size = 0; OpenSourceEntry(item, size)) {
                    if (QueueSmallFile(item, size)) {
                        ++written; // its entry joins the directory when it is written
                        continue;
                    }
                    WriteQueuedFiles();
                    WriteOpenedEntry(item, size);
                    added = true;
                }
                if (added) {
                    work.tmpfiles->AddObject(work.tmpfile_info.get());
                    work.tmpfiles2->Add(std::move(work.tmpfile_info));
                    work.tmpecrec->set_num_entries(work.tmpecrec->num_entries() + 1);
                    ++written;
                } else {
                    work.tmpfile_info.reset();
                }
            }
            WriteQueuedFiles();

            TLFNFileStream& out = *work.zfile;
            work.tmpecrec->set_offset_central(static_cast<uint64_t>(out.Position()));
            work.tmpecrec->set_start_central_disk(0);
            for (int i = 0; i < work.tmpfiles2->Count(); ++i) {
                work.tmpfiles2->Items(i)->SaveCentralToStream(out, nullptr);
                work.tmpecrec->set_num_entries_this_disk(work.tmpecrec->num_entries_this_disk() + 1);
            }
            work.tmpecrec->set_size_central(static_cast<uint64_t>(out.Position()) - work.tmpecrec->offset_central());
            work.tmpecrec->set_this_disk(0);
            work.tmpecrec->SaveToStream(out);
            // The stream's own close would drop a failure to write its last buffer.
            CheckedFlush(out);
            work.zfile.reset();

            AdoptWrittenDirectory();
        } catch (...) {
            work.IFile.reset();
            work.zfile.reset();
            if (work.Created) {
                platform::DeleteFile(work.tmpZipName);
            }
            throw;
        }
    }
    CloseArchive();
    if (FZipOptions.Dispose) {
        for (const std::string& source : work.Written) {
            platform::DeleteFile(source);
        }
    }
    return written;
}

void TZip::AdoptWrittenDirectory()
{
    TZipWork& work = *FWork;
    const std::optional<platform::TFileStatus> status = platform::FileStatus(work.tmpZipName);
    AnySelectedAnywhere();
    Directory().Adopt(std::move(work.tmpfiles2), *work.tmpecrec,
                      status ? ClampDosDateTime(platform::DosDateTimeFromUnix(status->LastWrite))
                             : ClampDosDateTime(0xFFFFFFFF));
}

bool TZip::IsDuplicateName(const TZipHeaderInfo& entry) const { return FWork->tmpfiles->IndexOf(&entry) >= 0; }

void TZip::SizeWarning(const std::string& path)
{
    HandleMessage(ztFileSizeChanged, ZipText(ztFileSizeChanged), platform::ShownName(path), 0);
}

bool TZip::AddFileToArchive(const std::string& item)
{
    if (!item.empty() && item.back() == platform::PathDelim) {
        return AddFolderToArchive(item);
    }
    uint64_t size = 0;
    if (!OpenSourceEntry(item, size)) {
        return false;
    }
    WriteOpenedEntry(item, size);
    return true;
}

bool TZip::OpenSourceEntry(const std::string& item, uint64_t& size)
{
    TZipWork& work = *FWork;
    TZipHeaderInfo& entry = *work.tmpfile_info;
    // A folder does not count as a file; a dangling link does, and fails to open below.
    const int attr = platform::FileGetAttr(item);
    if (attr < 0 || (attr & platform::faDirectory) != 0) {
        return false;
    }
    // Only regular files are packed: opening a FIFO would wait for a writer forever, and a
    // device or socket has no content to store. A dangling link goes on and fails to open.
    const std::optional<platform::TFileStatus> target = platform::FileStatus(item);
    if (target && target->Kind != platform::TFileKind::Regular) {
        return false;
    }
    entry.set_external_file_attributes(static_cast<uint32_t>(attr));
    try {
        work.IFile = std::make_unique<TLFNFileStream>(item, FZipOptions.FileOpenMode, false,
                                                      static_cast<uint32_t>(Options().BufferedStreamSize));
    } catch (const platform::EFOpenError&) {
        return false; // srFileOpenError: left out without a message
    }
    const std::optional<platform::TFileStatus> status = platform::FileStatus(work.IFile->Handle());
    if (!status || status->Kind == platform::TFileKind::Directory) {
        work.IFile.reset();
        return false;
    }
    size = status->Size;
    entry.set_last_mod_file_date_time(DateTimeToDosDateTime(status->LastWrite));
    entry.set_filename(platform::ExtractFileName(item));
    entry.set_directory(std::string());
    entry.set_internal_file_attributes(0);
    entry.set_disk_number_start(0);
    if (IsDuplicateName(entry)) {
        if (!FZipOptions.RenameDuplicates) {
            work.IFile.reset();
            return false; // srNoOverwrite: the first file of a name wins
        }
        // The next number that no entry so far has taken; among n entries one of n + 1 is free.
        const std::string own = entry.filename();
        const std::string ext = platform::ExtractFileExt(own);
        const std::string stem = own.substr(0, own.size() - ext.size());
        for (size_t number = 2; IsDuplicateName(entry); ++number) {
            entry.set_filename(stem + "_" + std::to_string(number) + ext);
        }
        FRenamed.push_back({item, entry.filename()});
    }
    return true;
}

void TZip::WriteOpenedEntry(const std::string& item, uint64_t size)
{
    TZipWork& work = *FWork;
    TZipHeaderInfo& entry = *work.tmpfile_info;
    TLFNFileStream& out = *work.zfile;
    entry.set_relative_offset(static_cast<uint64_t>(out.Position()));
    entry.set_crc32(0xFFFFFFFF);
    entry.set_compressed_size(0);
    if (size >= Zip64ReserveFrom) {
        entry.set_uncompressed_size(std::max<uint64_t>(size, Zip64Marker32));
        work.ReadLimit = std::numeric_limits<uint64_t>::max();
    } else {
        entry.set_uncompressed_size(size);
        work.ReadLimit = Zip64ReserveFrom;
    }
    entry.SaveLocalToStream(out);
    const uint64_t headerStart = entry.relative_offset();
    const uint64_t dataStart = static_cast<uint64_t>(out.Position());
    if (work.Prefix.empty()) {
        work.Crc32Val = ::crc32(0, nullptr, 0);
        work.BytesRead = 0;
        work.Outgrown = false;
    } // else the bytes a queue read counted and CRC'd come first: QueueSmallFile

    uint64_t bytesRead = 0;
    if (FZipOptions.PackLevel == 0 || MatchesPatternList(FZipOptions.NoCompressList, entry.filename())) {
        StoreEntryData(bytesRead);
        entry.set_compression_method(MethodStored);
    } else {
        DeflateEntryData(bytesRead);
        entry.set_compression_method(MethodDeflated);
    }
    if (bytesRead < size || work.Outgrown) {
        SizeWarning(item);
    }
    entry.set_uncompressed_size(bytesRead);
    const uint64_t end = static_cast<uint64_t>(out.Position());
    entry.set_compressed_size(end - dataStart);
    entry.set_crc32(work.Crc32Val);
    entry.set_general_purpose_bit_flag(entry.general_purpose_bit_flag() | LevelFlags(FZipOptions.PackLevel));

    FinishEntryHeader(entry, item, headerStart, dataStart);
    work.IFile.reset();
    work.Prefix.clear();
    work.PrefixTaken = 0;
    work.Written.push_back(item);
}

namespace {

// A queued file holds at most this many bytes (fewer when the threshold of the parallel road is
// lower), and the queue as a whole at most QueueBytes: with the deflated copies the queue stays
// below twice that. Files go to the workers in batches of about BatchBytes or BatchFiles, so
// that a worker is woken once for many small files.
constexpr uint64_t QueuedFileLimit = 4 << 20;
constexpr size_t QueueBytes = 8 << 20;
constexpr size_t BatchBytes = 256 << 10;
constexpr size_t BatchFiles = 64;

} // namespace

bool TZip::QueueSmallFile(const std::string& item, uint64_t size)
{
    TZipWork& work = *FWork;
    const uint64_t limit = std::min(FZipOptions.ParallelDeflate.Threshold, QueuedFileLimit);
    if (FZipOptions.ParallelDeflate.Threads <= 1 || FZipOptions.PackLevel == 0 || size >= limit ||
        MatchesPatternList(FZipOptions.NoCompressList, work.tmpfile_info->filename())) {
        return false;
    }
    TDeflatePool* pool = DeflateWorkers();
    if (!pool) {
        return false;
    }
    if (!work.OpenBatch) {
        if (work.SpareJobs.empty()) {
            work.OpenBatch = std::make_unique<TDeflateBlock>();
            work.OpenBatch->IsWhole = true;
        } else {
            work.OpenBatch = std::move(work.SpareJobs.back());
            work.SpareJobs.pop_back();
        }
        work.OpenBatch->Level = FZipOptions.PackLevel;
        work.OpenBatch->Whole.clear();
        work.OpenBatch->PartEnds.clear();
    }
    TDeflateBlock& batch = *work.OpenBatch;
    if (!work.InBuffer) {
        work.InBuffer = std::make_unique_for_overwrite<uint8_t[]>(DeflateBufferSize);
    }
    // Read here as the one stream reads, with the same progress; the worker takes the CRC.
    work.ReadLimit = Zip64ReserveFrom;
    work.Crc32Val = ::crc32(0, nullptr, 0);
    work.BytesRead = 0;
    work.Outgrown = false;
    work.CrcByBlocks = true;
    std::vector<uint8_t>& data = batch.Whole;
    const size_t start = data.size();
    {
        TScopeExit crcHere([&] { work.CrcByBlocks = false; });
        uint8_t* const in = work.InBuffer.get();
        for (;;) {
            const size_t n = ReadSourceData(in, DeflateBufferSize);
            data.insert(data.end(), in, in + n);
            if (n == 0 || data.size() - start >= limit) {
                break;
            }
        }
    }
    if (data.size() - start >= limit) {
        // It grew while it was read: the one stream takes what was read, then the rest.
        work.Prefix.assign(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
        data.resize(start);
        work.Crc32Val = UpdateCrc32(work.Crc32Val, work.Prefix.data(), work.Prefix.size());
        work.PrefixTaken = 0;
        return false;
    }
    CheckCancelAndPause();
    if (work.BytesRead < size) {
        SizeWarning(item);
    }
    work.IFile.reset();
    work.QueuedBytes += data.size() - start;
    batch.PartEnds.push_back(data.size());
    work.tmpfiles->AddObject(work.tmpfile_info.get()); // a later file of the same name is left out
    TZipWork::TQueuedFile queued;
    queued.Entry = std::move(work.tmpfile_info);
    queued.Item = item;
    queued.Size = size;
    queued.BytesRead = work.BytesRead;
    queued.Batch = &batch;
    queued.Part = batch.PartEnds.size() - 1;
    work.Queued.push_back(std::move(queued));
    if (data.size() >= BatchBytes || batch.PartEnds.size() >= BatchFiles) {
        pool->Submit(batch);
        work.Batches.push_back(std::move(work.OpenBatch));
    }
    // What is done goes out now; the queue waits only for what the workers still have.
    while (!work.Queued.empty() && work.Queued.front().Batch != work.OpenBatch.get() &&
           pool->IsDone(*work.Queued.front().Batch)) {
        WriteQueuedEntry();
    }
    WriteQueuedFiles(BatchFiles * 4 * static_cast<size_t>(FZipOptions.ParallelDeflate.Threads));
    return true;
}

void TZip::WriteQueuedFiles(size_t keep)
{
    TZipWork& work = *FWork;
    while (!work.Queued.empty() && (work.Queued.size() > keep || work.QueuedBytes > QueueBytes)) {
        WriteQueuedEntry();
    }
}

// The oldest queued file as the one stream writes it. Its first header already has its final
// length (a small file needs no zip64 fields), so it is written once, with the final values,
// where the one stream writes a first one and then overwrites it: the bytes are the same.
void TZip::WriteQueuedEntry()
{
    TZipWork& work = *FWork;
    TZipWork::TQueuedFile& queued = work.Queued.front();
    if (queued.Batch == work.OpenBatch.get()) {
        // Its batch is not full yet, and its turn has come.
        work.Pool->Submit(*work.OpenBatch);
        work.Batches.push_back(std::move(work.OpenBatch));
    }
    TDeflateBlock& job = *queued.Batch;
    work.Pool->Wait(job);
    TZipHeaderInfo& entry = *queued.Entry;
    TLFNFileStream& out = *work.zfile;
    const uint64_t headerStart = static_cast<uint64_t>(out.Position());
    entry.set_relative_offset(headerStart);
    entry.set_crc32(0xFFFFFFFF);
    entry.set_compressed_size(0);
    entry.set_uncompressed_size(queued.Size);
    THeaderLengthProbe first(0);
    entry.SaveLocalToStream(first);
    if (job.Failure) {
        std::rethrow_exception(job.Failure);
    }
    if (job.Result != Z_OK) {
        throw EZCompressionError(job.Result);
    }
    const size_t outStart = queued.Part == 0 ? 0 : job.PartOutEnds[queued.Part - 1];
    const size_t outSize = job.PartOutEnds[queued.Part] - outStart;
    const size_t inSize = job.PartEnds[queued.Part] - (queued.Part == 0 ? 0 : job.PartEnds[queued.Part - 1]);
    entry.set_compression_method(MethodDeflated);
    entry.set_uncompressed_size(queued.BytesRead);
    entry.set_compressed_size(outSize);
    entry.set_crc32(job.PartCrcs[queued.Part]);
    entry.set_general_purpose_bit_flag(entry.general_purpose_bit_flag() | LevelFlags(FZipOptions.PackLevel));
    THeaderLengthProbe final(0);
    entry.SaveLocalToStream(final);
    const bool sameLength = first.Position() == final.Position();
    if (!sameLength) {
        // Written as the one stream writes it: the first header, the data, the final one over it.
        const uint32_t crc = entry.crc32();
        entry.set_crc32(0xFFFFFFFF);
        entry.set_compressed_size(0);
        entry.set_uncompressed_size(queued.Size);
        entry.SaveLocalToStream(out);
        entry.set_crc32(crc);
        entry.set_compressed_size(outSize);
        entry.set_uncompressed_size(queued.BytesRead);
    } else {
        entry.SaveLocalToStream(out);
    }
    const uint64_t dataStart = static_cast<uint64_t>(out.Position());
    for (size_t done = 0; done < outSize;) {
        const size_t piece = std::min(outSize - done, DeflateBufferSize);
        WriteArchiveData(job.WholeOut.data() + outStart + done, piece);
        done += piece;
    }
    if (!sameLength) {
        FinishEntryHeader(entry, queued.Item, headerStart, dataStart);
    }
    work.Written.push_back(queued.Item);
    work.QueuedBytes -= inSize;
    const bool lastOfBatch = queued.Part + 1 == job.PartEnds.size();
    work.tmpfiles2->Add(std::move(queued.Entry));
    work.Queued.pop_front();
    work.tmpecrec->set_num_entries(work.tmpecrec->num_entries() + 1);
    if (lastOfBatch) {
        // A spare keeps its buffers unless they are large.
        std::unique_ptr<TDeflateBlock> spare = std::move(work.Batches.front());
        work.Batches.pop_front();
        if (spare->Whole.capacity() > 2 * BatchBytes) {
            std::vector<uint8_t>().swap(spare->Whole);
            std::vector<uint8_t>().swap(spare->WholeOut);
        }
        work.SpareJobs.push_back(std::move(spare));
    }
}

TDeflatePool* TZip::DeflateWorkers()
{
    TZipWork& work = *FWork;
    if (FZipOptions.ParallelDeflate.Threads <= 1 || work.PoolFailed) {
        return nullptr;
    }
    const size_t blockSize = std::max(FZipOptions.ParallelDeflate.BlockSize, TDeflateBlock::DictionarySize);
    if (!work.Pool) {
        try {
            work.Pool = std::make_unique<TDeflatePool>(std::min(FZipOptions.ParallelDeflate.Threads, MaxDeflateThreads),
                                                       blockSize);
        } catch (const std::system_error&) {
            work.PoolFailed = true; // no thread to be had: the one stream does it
            return nullptr;
        }
    }
    return work.Pool.get();
}

// The final header goes over the first one; an unused zip64 reservation becomes padding. The
// stream is left at the end of the entry's data.
void TZip::FinishEntryHeader(TZipHeaderInfo& entry, const std::string& item, uint64_t headerStart, uint64_t dataStart)
{
    TLFNFileStream& out = *FWork->zfile;
    const uint64_t end = static_cast<uint64_t>(out.Position());
    const uint64_t reserved = dataStart - headerStart;
    THeaderLengthProbe probe(static_cast<int64_t>(headerStart));
    entry.SaveLocalToStream(probe);
    const uint64_t needed = static_cast<uint64_t>(probe.Position()) - headerStart;
    const uint64_t padding = reserved - needed;
    if (needed > reserved || (padding != 0 && padding < GrowthHintMinimum)) {
        throw platform::Exception("The local header of " + item + " does not fit its place");
    }
    entry.set_Lextra_field_length(static_cast<uint16_t>(padding));
    CheckedFlush(out);
    out.Seek(static_cast<int64_t>(headerStart), platform::soBeginning);
    entry.SaveLocalToStream(out);
    if (padding != 0) {
        std::vector<uint8_t> block;
        block.reserve(padding);
        TByteWriter hint(block);
        hint.U16(GrowthHintTag);
        hint.U16(static_cast<uint16_t>(padding - 4));
        hint.U16(GrowthHintSignature);
        hint.U16(static_cast<uint16_t>(padding - GrowthHintMinimum));
        block.resize(padding, 0);
        if (out.Write(block.data(), block.size()) != block.size()) {
            throw ENotEnoughRoom(ztNotEnoughRoom);
        }
    }
    CheckedFlush(out);
    out.Seek(static_cast<int64_t>(end), platform::soBeginning);
}

// A folder item becomes an entry without data, named after the folder's last part with a final '/'.
bool TZip::AddFolderToArchive(const std::string& item)
{
    TZipWork& work = *FWork;
    TZipHeaderInfo& entry = *work.tmpfile_info;
    const std::string folder = platform::ExcludeTrailingPathDelimiter(item);
    const std::string name = platform::ExtractFileName(folder);
    const int attr = platform::FileGetAttr(folder);
    if (name.empty() || attr < 0 || (attr & platform::faDirectory) == 0 || !FZipOptions.SearchMask.Finds(attr)) {
        return false;
    }
    const std::optional<platform::TFileStatus> status = platform::FileStatus(folder);
    if (!status) {
        return false;
    }
    entry.set_directory(name);
    entry.set_filename(std::string());
    entry.set_external_file_attributes(static_cast<uint32_t>(attr));
    entry.set_last_mod_file_date_time(DateTimeToDosDateTime(status->LastWrite));
    entry.set_compression_method(MethodStored);
    entry.set_crc32(0);
    entry.set_compressed_size(0);
    entry.set_uncompressed_size(0);
    entry.set_internal_file_attributes(0);
    entry.set_disk_number_start(0);
    entry.set_relative_offset(static_cast<uint64_t>(work.zfile->Position()));
    if (IsDuplicateName(entry)) {
        return false;
    }
    entry.SaveLocalToStream(*work.zfile);
    return true;
}

TZipWork::~TZipWork()
{
    if (FDeflaterReady) {
        deflateEnd(&FDeflater);
    }
}

z_stream& TZipWork::Deflater(int level)
{
    const int rc = FDeflaterReady ? deflateReset(&FDeflater)
                                  : deflateInit2(&FDeflater, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc < 0) {
        throw EZCompressionError(rc);
    }
    FDeflaterReady = true;
    return FDeflater;
}

uint64_t TZip::DeflateEntryData(uint64_t& bytesRead)
{
    TZipWork& work = *FWork;
    if (FZipOptions.ParallelDeflate.Threads > 1 && !work.PoolFailed) {
        const std::optional<platform::TFileStatus> status = platform::FileStatus(work.IFile->Handle());
        if (status && status->Size >= FZipOptions.ParallelDeflate.Threshold) {
            return DeflateEntryDataParallel(bytesRead);
        }
    }
    if (!work.OutBuffer) {
        work.InBuffer = std::make_unique_for_overwrite<uint8_t[]>(DeflateBufferSize);
        work.OutBuffer = std::make_unique_for_overwrite<uint8_t[]>(DeflateBufferSize);
    }
    uint8_t* const in = work.InBuffer.get();
    uint8_t* const buf = work.OutBuffer.get();
    const size_t first = ReadSourceData(in, DeflateBufferSize);
    z_stream& z = work.Deflater(FZipOptions.PackLevel);
    z.next_in = in;
    z.avail_in = static_cast<uInt>(first);
    uint64_t written = 0;
    int flush = Z_NO_FLUSH;
    z.next_out = buf;
    z.avail_out = static_cast<uInt>(DeflateBufferSize);
    int rc = Z_OK;
    do {
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
            z.next_in = in;
            z.avail_in = static_cast<uInt>(ReadSourceData(in, DeflateBufferSize));
            if (z.avail_in == 0) {
                flush = Z_FINISH;
            }
        }
        rc = deflate(&z, flush);
        if (rc < 0) {
            throw EZCompressionError(rc);
        }
        if (z.avail_out == 0 || flush == Z_FINISH) {
            const size_t have = DeflateBufferSize - z.avail_out;
            if (have > 0) {
                WriteArchiveData(buf, have);
                written += have;
            }
            z.next_out = buf;
            z.avail_out = static_cast<uInt>(DeflateBufferSize);
        }
    } while (rc != Z_STREAM_END);
    bytesRead = work.BytesRead;
    return written;
}

// The file is read block by block on this thread, as in DeflateEntryData, and each block goes to a
// worker with the 32 KiB before it as its dictionary. The blocks come back in order and are written
// here, with the cancel-and-pause check after each piece; the stream's last block is the one after
// which the source has nothing more. Failures of a worker are raised here when its block is due.
uint64_t TZip::DeflateEntryDataParallel(uint64_t& bytesRead)
{
    TZipWork& work = *FWork;
    const size_t blockSize = std::max(FZipOptions.ParallelDeflate.BlockSize, TDeflateBlock::DictionarySize);
    if (!DeflateWorkers()) {
        return DeflateEntryData(bytesRead);
    }
    TDeflatePool& pool = *work.Pool;
    std::vector<TDeflateBlock*> spare;
    for (const std::unique_ptr<TDeflateBlock>& block : pool.Blocks()) {
        spare.push_back(block.get());
    }
    std::deque<TDeflateBlock*> inFlight;
    // Whatever leaves this function, no worker still holds one of the blocks.
    TScopeExit settle([&] {
        for (TDeflateBlock* block : inFlight) {
            pool.Wait(*block);
        }
        work.CrcByBlocks = false;
    });
    work.CrcByBlocks = true;

    uint32_t crc = static_cast<uint32_t>(::crc32(0, nullptr, 0));
    uint64_t written = 0;
    auto writeOldest = [&] {
        TDeflateBlock& block = *inFlight.front();
        pool.Wait(block);
        inFlight.pop_front();
        spare.push_back(&block);
        if (block.Failure) {
            std::rethrow_exception(block.Failure);
        }
        if (block.Result != Z_OK) {
            throw EZCompressionError(block.Result);
        }
        crc = static_cast<uint32_t>(::crc32_combine(crc, block.Crc, static_cast<z_off_t>(block.InSize)));
        for (size_t done = 0; done < block.OutSize;) {
            const size_t piece = std::min(block.OutSize - done, DeflateBufferSize);
            WriteArchiveData(block.Out.get() + done, piece);
            done += piece;
        }
        written += block.OutSize;
    };
    auto takeSpare = [&] {
        if (spare.empty()) {
            writeOldest();
        }
        TDeflateBlock* block = spare.back();
        spare.pop_back();
        return block;
    };
    auto fill = [&](TDeflateBlock& block) {
        block.InSize = 0;
        while (block.InSize < blockSize) {
            const size_t n = ReadSourceData(block.In.get() + block.InSize, blockSize - block.InSize);
            if (n == 0) {
                break;
            }
            block.InSize += n;
        }
        // The source is read ahead of the writing here, so the check runs after each block read too.
        CheckCancelAndPause();
    };

    TDeflateBlock* current = takeSpare();
    fill(*current);
    current->DictSize = 0;
    for (;;) {
        TDeflateBlock* next = takeSpare();
        fill(*next);
        const bool last = next->InSize == 0;
        if (!last) {
            // Every block but the last is full, and a block is never smaller than the dictionary.
            next->DictSize = TDeflateBlock::DictionarySize;
            std::memcpy(next->Dict.get(), current->In.get() + current->InSize - next->DictSize, next->DictSize);
        }
        current->Level = FZipOptions.PackLevel;
        current->Last = last;
        pool.Submit(*current);
        inFlight.push_back(current);
        while (!inFlight.empty() && pool.IsDone(*inFlight.front())) {
            writeOldest();
        }
        if (last) {
            spare.push_back(next);
            break;
        }
        current = next;
    }
    while (!inFlight.empty()) {
        writeOldest();
    }
    work.Crc32Val = crc;
    bytesRead = work.BytesRead;
    return written;
}

uint64_t TZip::StoreEntryData(uint64_t& bytesRead)
{
    TZipWork& work = *FWork;
    if (!work.InBuffer) {
        work.InBuffer = std::make_unique_for_overwrite<uint8_t[]>(DeflateBufferSize);
    }
    uint8_t* const buf = work.InBuffer.get();
    for (size_t n = ReadSourceData(buf, StoreBufferSize); n > 0; n = ReadSourceData(buf, StoreBufferSize)) {
        WriteArchiveData(buf, n);
    }
    bytesRead = work.BytesRead;
    return bytesRead;
}

size_t TZip::ReadSourceData(uint8_t* buffer, size_t count)
{
    TZipWork& work = *FWork;
    if (work.PrefixTaken < work.Prefix.size()) {
        // Read, counted and told before (QueueSmallFile).
        const size_t n = std::min(count, work.Prefix.size() - work.PrefixTaken);
        std::memcpy(buffer, work.Prefix.data() + work.PrefixTaken, n);
        work.PrefixTaken += n;
        return n;
    }
    if (work.BytesRead >= work.ReadLimit) {
        // Whatever the file still holds would not fit the entry's header; it is left out and
        // the size warning tells the user.
        uint8_t probe = 0;
        if (!work.Outgrown && work.IFile->Read(&probe, 1) == 1) {
            work.Outgrown = true;
        }
        return 0;
    }
    count = static_cast<size_t>(std::min<uint64_t>(count, work.ReadLimit - work.BytesRead));
    size_t n = 0;
    try {
        n = work.IFile->Read(buffer, count);
    } catch (const std::exception&) {
        n = 0; // a read error ends the data like the end of the file
    }
    if (n == 0) {
        return 0;
    }
    if (!work.CrcByBlocks) {
        work.Crc32Val = UpdateCrc32(work.Crc32Val, buffer, n);
    }
    work.BytesRead += n;
    if (OnProgress) {
        OnProgress(work.tmpfile_info->filename(), n);
    }
    return n;
}

void TZip::WriteArchiveData(const uint8_t* buffer, size_t count)
{
    if (FWork->zfile->Write(buffer, count) != count) {
        throw ENotEnoughRoom(ztNotEnoughRoom);
    }
    CheckCancelAndPause();
}
