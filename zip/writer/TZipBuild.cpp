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
                if (AddFileToArchive(Options().FilesList[i])) {
                    work.tmpfiles->AddObject(work.tmpfile_info.get());
                    work.tmpfiles2->Add(std::move(work.tmpfile_info));
                    work.tmpecrec->set_num_entries(work.tmpecrec->num_entries() + 1);
                    ++written;
                } else {
                    work.tmpfile_info.reset();
                }
            }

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
    const uint64_t size = status->Size;
    entry.set_last_mod_file_date_time(DateTimeToDosDateTime(status->LastWrite));
    entry.set_filename(platform::ExtractFileName(item));
    entry.set_directory(std::string());
    TLFNFileStream& out = *work.zfile;
    entry.set_relative_offset(static_cast<uint64_t>(out.Position()));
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
    work.Crc32Val = ::crc32(0, nullptr, 0);
    work.BytesRead = 0;
    work.Outgrown = false;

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

    // The final header goes over the first one; an unused zip64 reservation becomes padding.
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

    work.IFile.reset();
    work.Written.push_back(item);
    return true;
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
    if (!work.Pool || work.Pool->BlockSize() != blockSize) {
        work.Pool.reset();
        try {
            work.Pool = std::make_unique<TDeflatePool>(std::min(FZipOptions.ParallelDeflate.Threads, MaxDeflateThreads),
                                                       blockSize);
        } catch (const std::system_error&) {
            work.PoolFailed = true; // no thread to be had: the one stream does it
            return DeflateEntryData(bytesRead);
        }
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
