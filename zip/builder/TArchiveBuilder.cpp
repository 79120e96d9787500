// TArchiveBuilder.cpp -- a new archive entry by entry, then its central directory and end record.
#include "zip/builder/TArchiveBuilder.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/FileAttributes.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "zip/io/MatchesPatternList.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/records/ByteCodec.h"
#include "zip/records/DosDateTime.h"
#include "zip/records/TEndCentral.h"
#include "zip/records/TSortedZip.h"
#include "zip/records/TZipHeaderInfo.h"
#include "zip/records/ZipExceptions.h"

namespace {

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

void CheckedFlush(TLFNFileStream& stream)
{
    if (!stream.Flush()) {
        throw ENotEnoughRoom(ztNotEnoughRoom);
    }
}

bool IsFolderItem(const std::string& item) { return !item.empty() && item.back() == platform::PathDelim; }

} // namespace

TArchiveBuilder::TArchiveBuilder(const TZipOptions& options, uint32_t bufferSize, TBuildHooks hooks)
    : FOptions(options), FBufferSize(bufferSize), FHooks(std::move(hooks)), FSource([this](size_t bytes) {
          if (FHooks.Progress) {
              FHooks.Progress(Ftmpfile_info->filename(), bytes);
          }
      })
{
}

// The members go in reverse order: the workers are joined first.
TArchiveBuilder::~TArchiveBuilder() = default;

uint64_t TArchiveBuilder::LocalHeaderLength(TZipHeaderInfo& entry, uint64_t start)
{
    THeaderLengthProbe probe(static_cast<int64_t>(start));
    entry.SaveLocalToStream(probe);
    return static_cast<uint64_t>(probe.Position()) - start;
}

int TArchiveBuilder::BuildArchive(const std::string& zipName, const std::vector<std::string>& items, int knownEntries)
{
    int written = 0;
    try {
        CreateArchive(zipName);
        StartDirectory(static_cast<int>(items.size()) + knownEntries);
        const size_t count = items.size();
        for (size_t i = 0; i < count; ++i) {
            if (AddItem(items[i])) {
                ++written;
            }
        }
        WriteQueuedFiles();
        WriteCentralDirectory();
        WriteEndRecord();
    } catch (...) {
        FSource.Close();
        DiscardArchive();
        throw;
    }
    return written;
}

void TArchiveBuilder::DiscardArchive()
{
    Fzfile.reset();
    if (FCreated) {
        platform::DeleteFile(FtmpZipName);
        FCreated = false;
    }
}

std::unique_ptr<TSortedZip> TArchiveBuilder::TakeEntries() { return std::move(Ftmpfiles2); }

void TArchiveBuilder::CreateArchive(const std::string& zipName)
{
    FtmpZipName = zipName;
    const unsigned mode = platform::fmCreate | platform::fmShareExclusive | platform::fmExclusive |
                          (FOptions.PrivateArchive ? platform::fmPrivate : 0u);
    Fzfile = std::make_unique<TLFNFileStream>(FtmpZipName, mode, false, FBufferSize);
    FCreated = true;
}

void TArchiveBuilder::StartDirectory(int capacity)
{
    Ftmpfiles = std::make_unique<TZipEntryView>(dupError);
    Ftmpfiles->SetSortMode(ByName);
    Ftmpfiles->SetCapacity(capacity);
    Ftmpfiles2 = std::make_unique<TSortedZip>(dupError);
    Ftmpfiles2->SetSortMode(ByNone);
    Ftmpfiles2->SetCapacity(capacity);
    Ftmpecrec = std::make_unique<TEndCentral>();
}

bool TArchiveBuilder::AddItem(const std::string& item)
{
    Ftmpfile_info = FHooks.CreateEntry();
    const bool added = IsFolderItem(item) ? AddFolderToArchive(item) : AddFileToArchive(item);
    Ftmpfile_info.reset(); // the entry of an item left out; an added one is in a list by now
    return added;
}

void TArchiveBuilder::WriteCentralDirectory()
{
    TLFNFileStream& out = *Fzfile;
    Ftmpecrec->set_offset_central(static_cast<uint64_t>(out.Position()));
    Ftmpecrec->set_start_central_disk(0);
    for (int i = 0; i < Ftmpfiles2->Count(); ++i) {
        Ftmpfiles2->Items(i)->SaveCentralToStream(out, nullptr);
        Ftmpecrec->set_num_entries_this_disk(Ftmpecrec->num_entries_this_disk() + 1);
    }
}

void TArchiveBuilder::WriteEndRecord()
{
    TLFNFileStream& out = *Fzfile;
    Ftmpecrec->set_size_central(static_cast<uint64_t>(out.Position()) - Ftmpecrec->offset_central());
    Ftmpecrec->set_this_disk(0);
    Ftmpecrec->SaveToStream(out);
    // The stream's own close would drop a failure to write its last buffer.
    CheckedFlush(out);
    Fzfile.reset();
}

void TArchiveBuilder::AddToDirectory()
{
    Ftmpfiles->AddObject(Ftmpfile_info.get());
    AddWrittenEntry(std::move(Ftmpfile_info));
}

void TArchiveBuilder::AddWrittenEntry(std::unique_ptr<TZipHeaderInfo> entry)
{
    Ftmpfiles2->Add(std::move(entry));
    Ftmpecrec->set_num_entries(Ftmpecrec->num_entries() + 1);
}

bool TArchiveBuilder::IsDuplicateName(const TZipHeaderInfo& entry) const { return Ftmpfiles->IndexOf(&entry) >= 0; }

bool TArchiveBuilder::Stored(const TZipHeaderInfo& entry) const
{
    return FOptions.PackLevel == 0 || MatchesPatternList(FOptions.NoCompressList, entry.filename());
}

uint16_t TArchiveBuilder::LevelFlags() const
{
    if (FOptions.PackLevel <= 2) {
        return GpbfFastDeflate;
    }
    return FOptions.PackLevel >= 8 ? GpbfMaximumDeflate : 0;
}

bool TArchiveBuilder::AddFileToArchive(const std::string& item)
{
    uint64_t size = 0;
    if (!OpenSourceEntry(item, size)) {
        return false;
    }
    if (QueueSmallFile(item, size)) {
        return true; // its entry joins the directory when it is written
    }
    WriteQueuedFiles();
    WriteOpenedEntry(item, size);
    AddToDirectory();
    return true;
}

// A folder does not count as a file; a dangling link does, and fails to open. Only regular files
// are packed: opening a FIFO would wait for a writer forever, and a device or socket has no
// content to store.
bool TArchiveBuilder::IsPackableFile(const std::string& item, int& attr) const
{
    attr = platform::FileGetAttr(item);
    if (attr < 0 || (attr & platform::faDirectory) != 0) {
        return false;
    }
    const platform::TPathKind kind = platform::PathKind(item);
    return kind == platform::TPathKind::Regular || kind == platform::TPathKind::Missing;
}

bool TArchiveBuilder::OpenSourceEntry(const std::string& item, uint64_t& size)
{
    TZipHeaderInfo& entry = *Ftmpfile_info;
    int attr = 0;
    if (!IsPackableFile(item, attr)) {
        Miss(item, attr < 0 ? TMissReason::Missing : TMissReason::NotAFile);
        return false;
    }
    entry.set_external_file_attributes(static_cast<uint32_t>(attr));
    if (int error = 0; !FSource.Open(item, FOptions.FileOpenMode, FBufferSize, error)) {
        // Gone meanwhile, or not for this user to read; the caller hears which.
        Miss(item,
             FSource.LinkRefused() ? TMissReason::SteerableLink
             : error == ENOENT     ? TMissReason::Missing
                                   : TMissReason::Unreadable,
             error);
        return false;
    }
    const std::optional<platform::TFileStatus> status = platform::FileStatus(FSource.Handle());
    if (!status || status->Kind == platform::TFileKind::Directory) {
        const int error = errno;
        FSource.Close();
        Miss(item, status ? TMissReason::NotAFile : TMissReason::Unreadable, status ? 0 : error);
        return false;
    }
    size = status->Size;
    entry.set_last_mod_file_date_time(DateTimeToDosDateTime(status->LastWrite));
    entry.set_filename(platform::ExtractFileName(item));
    entry.set_directory(std::string());
    entry.set_internal_file_attributes(0);
    entry.set_disk_number_start(0);
    if (!NameEntry(item)) {
        FSource.Close();
        return false; // srNoOverwrite: the first file of a name wins
    }
    return true;
}

void TArchiveBuilder::Miss(const std::string& item, TMissReason reason, int error)
{
    FMissed.push_back({item, reason, error});
}

void TArchiveBuilder::SourceChanged(const std::string& item)
{
    Miss(item, TMissReason::Changed);
    FHooks.SizeWarning(item);
}

bool TArchiveBuilder::NameEntry(const std::string& item)
{
    TZipHeaderInfo& entry = *Ftmpfile_info;
    if (!IsDuplicateName(entry)) {
        return true;
    }
    if (!FOptions.RenameDuplicates) {
        return false;
    }
    // The next number that no entry so far has taken; among n entries one of n + 1 is free.
    const std::string own = entry.filename();
    const std::string ext = platform::ExtractFileExt(own);
    const std::string stem = own.substr(0, own.size() - ext.size());
    for (size_t number = 2; IsDuplicateName(entry); ++number) {
        entry.set_filename(stem + "_" + std::to_string(number) + ext);
    }
    FRenamed.push_back({item, entry.filename()});
    return true;
}

void TArchiveBuilder::WriteOpenedEntry(const std::string& item, uint64_t size)
{
    TZipHeaderInfo& entry = *Ftmpfile_info;
    // The entry's first header is written again after its data: what comes before it is final now.
    Settle();
    WriteFirstHeader(entry, size);
    const uint64_t headerStart = entry.relative_offset();
    const uint64_t dataStart = static_cast<uint64_t>(Fzfile->Position());
    FPieces.clear();
    WriteEntryData(entry);
    SetFinalValues(entry, item, size, dataStart);
    FinishEntryHeader(entry, item, headerStart, dataStart);
    ReportData(entry, dataStart);
    FSource.Close();
    FSource.DropTaken();
    FWritten.push_back(item);
    Settle();
}

// The values known so far: the CRC all ones, no data yet, the file's size, or the zip64 marker
// when its sizes may need the zip64 fields.
void TArchiveBuilder::WriteFirstHeader(TZipHeaderInfo& entry, uint64_t size)
{
    entry.set_relative_offset(static_cast<uint64_t>(Fzfile->Position()));
    const bool zip64 = size >= Zip64ReserveFrom;
    SetFirstValues(entry, zip64 ? std::max<uint64_t>(size, Zip64Marker32) : size);
    entry.SaveLocalToStream(*Fzfile);
    // The bytes a queue read, counted and CRC'd come first (QueueSmallFile).
    FSource.Start(zip64 ? std::numeric_limits<uint64_t>::max() : Zip64ReserveFrom);
}

void TArchiveBuilder::ReportData(const TZipHeaderInfo& entry, uint64_t dataStart)
{
    if (!FHooks.DataWritten) {
        return;
    }
    TWrittenData data;
    data.Name = entry.filename();
    data.Start = dataStart;
    data.Method = entry.compression_method();
    if (FPieces.empty()) {
        data.Pieces.push_back({entry.compressed_size(), entry.uncompressed_size(), entry.crc32()});
    } else {
        data.Pieces = FPieces;
    }
    FHooks.DataWritten(data);
}

void TArchiveBuilder::SetFirstValues(TZipHeaderInfo& entry, uint64_t size)
{
    entry.set_crc32(ProvisionalCrc);
    entry.set_compressed_size(0);
    entry.set_uncompressed_size(size);
}

void TArchiveBuilder::WriteEntryData(TZipHeaderInfo& entry)
{
    if (Stored(entry)) {
        StoreEntryData();
        entry.set_compression_method(MethodStored);
    } else {
        DeflateEntryData();
        entry.set_compression_method(MethodDeflated);
    }
}

void TArchiveBuilder::SetFinalValues(TZipHeaderInfo& entry, const std::string& item, uint64_t size, uint64_t dataStart)
{
    const uint64_t bytesRead = FSource.BytesRead();
    if (bytesRead < size || FSource.Outgrown()) {
        SourceChanged(item);
    }
    entry.set_uncompressed_size(bytesRead);
    entry.set_compressed_size(static_cast<uint64_t>(Fzfile->Position()) - dataStart);
    entry.set_crc32(FSource.Crc32Val());
    entry.set_general_purpose_bit_flag(entry.general_purpose_bit_flag() | LevelFlags());
}

void TArchiveBuilder::FinishEntryHeader(TZipHeaderInfo& entry, const std::string& item, uint64_t headerStart,
                                        uint64_t dataStart)
{
    TLFNFileStream& out = *Fzfile;
    const uint64_t end = static_cast<uint64_t>(out.Position());
    const uint64_t reserved = dataStart - headerStart;
    const uint64_t needed = LocalHeaderLength(entry, headerStart);
    const uint64_t padding = reserved - needed;
    if (needed > reserved || (padding != 0 && padding < GrowthHintMinimum)) {
        throw platform::Exception("The local header of " + item + " does not fit its place");
    }
    entry.set_Lextra_field_length(static_cast<uint16_t>(padding));
    CheckedFlush(out);
    out.Seek(static_cast<int64_t>(headerStart), platform::soBeginning);
    entry.SaveLocalToStream(out);
    if (padding != 0) {
        WritePadding(padding);
    }
    CheckedFlush(out);
    out.Seek(static_cast<int64_t>(end), platform::soBeginning);
}

void TArchiveBuilder::WritePadding(uint64_t padding)
{
    std::vector<uint8_t> block;
    block.reserve(padding);
    TByteWriter hint(block);
    hint.U16(GrowthHintTag);
    hint.U16(static_cast<uint16_t>(padding - 4));
    hint.U16(GrowthHintSignature);
    hint.U16(static_cast<uint16_t>(padding - GrowthHintMinimum));
    block.resize(padding, 0);
    if (Fzfile->Write(block.data(), block.size()) != block.size()) {
        throw ENotEnoughRoom(ztNotEnoughRoom);
    }
}

void TArchiveBuilder::Settle()
{
    if (!FHooks.Settled) {
        return;
    }
    const auto position = static_cast<uint64_t>(Fzfile->Position());
    if (position - FSettled < SettleBunch) {
        return;
    }
    CheckedFlush(*Fzfile);
    FSettled = position;
    FHooks.Settled(position);
}

bool TArchiveBuilder::AddFolderToArchive(const std::string& item)
{
    WriteQueuedFiles();
    TZipHeaderInfo& entry = *Ftmpfile_info;
    const std::string folder = platform::ExcludeTrailingPathDelimiter(item);
    const std::string name = platform::ExtractFileName(folder);
    const int attr = platform::FileGetAttr(folder);
    if (name.empty() || attr < 0 || (attr & platform::faDirectory) == 0 || !FOptions.SearchMask.Finds(attr)) {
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
    entry.set_relative_offset(static_cast<uint64_t>(Fzfile->Position()));
    if (IsDuplicateName(entry)) {
        return false;
    }
    entry.SaveLocalToStream(*Fzfile);
    if (FHooks.DataWritten) {
        TWrittenData data; // no data, no pieces
        data.Name = entry.filename();
        data.Start = static_cast<uint64_t>(Fzfile->Position());
        data.Method = entry.compression_method();
        FHooks.DataWritten(data);
    }
    AddToDirectory();
    return true;
}

void TArchiveBuilder::WriteArchiveData(const uint8_t* buffer, size_t count)
{
    if (Fzfile->Write(buffer, count) != count) {
        throw ENotEnoughRoom(ztNotEnoughRoom);
    }
    FHooks.CheckCancel();
}

TDeflatePool* TArchiveBuilder::DeflateWorkers()
{
    if (FOptions.ParallelDeflate.Threads <= 1 || FPoolFailed) {
        return nullptr;
    }
    if (!FPool) {
        const size_t blockSize = std::max(FOptions.ParallelDeflate.BlockSize, TDeflateBlock::DictionarySize);
        try {
            FPool = std::make_unique<TDeflatePool>(std::min(FOptions.ParallelDeflate.Threads, MaxDeflateThreads),
                                                   blockSize);
        } catch (const std::system_error&) {
            FPoolFailed = true; // no thread to be had: the one stream does it
            return nullptr;
        }
    }
    return FPool.get();
}
