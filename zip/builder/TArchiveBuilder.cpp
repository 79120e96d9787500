// TArchiveBuilder.cpp -- a new archive entry by entry, then its central directory and end record.
#include "zip/builder/TArchiveBuilder.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "platform/FileAttributes.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "zip/io/MatchesPatternList.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/records/DosDateTime.h"
#include "zip/records/TEndCentral.h"
#include "zip/records/TSortedZip.h"
#include "zip/records/TZipHeaderInfo.h"
#include "zip/records/ZipExceptions.h"

namespace {

// The trailing delimiter alone decides, without asking the disk: "a/folder/" takes the folder
// road, while "a/folder" takes the file road and is turned away by IsPackableFile.
bool IsFolderItem(const std::string& item) { return !item.empty() && item.back() == platform::PathDelim; }

} // namespace

TArchiveBuilder::TArchiveBuilder(const TZipOptions& options, uint32_t bufferSize, TBuildHooks hooks)
    : FOptions(options), FBufferSize(bufferSize), FHooks(std::move(hooks)), FSource([this](size_t bytes) {
          if (FHooks.Progress) {
              FHooks.Progress(Ftmpfile_info->filename(), bytes);
          }
      }),
      FOutput(FOptions, FHooks), FData(FOptions, FSource, FOutput), FQueue(FOptions, FSource, FOutput, FData)
{
}

// The workers are joined before the queue's batches and the entry data they deflate go.
TArchiveBuilder::~TArchiveBuilder() { FOutput.StopWorkers(); }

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
        FQueue.WriteQueuedFiles();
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
    FOutput.Close();
    if (FCreated) {
        platform::DeleteFile(FtmpZipName);
        FCreated = false;
    }
}

std::unique_ptr<TSortedZip> TArchiveBuilder::TakeEntries() { return FOutput.TakeEntries(); }

void TArchiveBuilder::CreateArchive(const std::string& zipName)
{
    FtmpZipName = zipName;
    const unsigned mode = platform::fmCreate | platform::fmShareExclusive | platform::fmExclusive |
                          (FOptions.PrivateArchive ? platform::fmPrivate : 0u);
    FOutput.Create(FtmpZipName, mode, FBufferSize);
    FCreated = true;
}

void TArchiveBuilder::StartDirectory(int capacity)
{
    Ftmpfiles = std::make_unique<TZipEntryView>(dupError);
    Ftmpfiles->SetSortMode(ByName);
    Ftmpfiles->SetCapacity(capacity);
    FOutput.StartDirectory(capacity);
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
    TLFNFileStream& out = FOutput.Stream();
    TSortedZip& directory = FOutput.Directory();
    TEndCentral& end = FOutput.EndRecord();
    end.set_offset_central(static_cast<uint64_t>(out.Position()));
    end.set_start_central_disk(0);
    for (int i = 0; i < directory.Count(); ++i) {
        directory.Items(i)->SaveCentralToStream(out, nullptr);
        end.set_num_entries_this_disk(end.num_entries_this_disk() + 1);
    }
}

void TArchiveBuilder::WriteEndRecord()
{
    TLFNFileStream& out = FOutput.Stream();
    TEndCentral& end = FOutput.EndRecord();
    end.set_size_central(static_cast<uint64_t>(out.Position()) - end.offset_central());
    end.set_this_disk(0);
    end.SaveToStream(out);
    FOutput.Finish();
}

void TArchiveBuilder::AddToDirectory()
{
    Ftmpfiles->AddObject(Ftmpfile_info.get());
    FOutput.AddWrittenEntry(std::move(Ftmpfile_info));
}

bool TArchiveBuilder::IsDuplicateName(const TZipHeaderInfo& entry) const { return Ftmpfiles->IndexOf(&entry) >= 0; }

bool TArchiveBuilder::Stored(const TZipHeaderInfo& entry) const
{
    return FOptions.PackLevel == 0 || MatchesPatternList(FOptions.NoCompressList, entry.filename());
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
    FQueue.WriteQueuedFiles();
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
    FHooks.ChangedWhileRead(item);
}

// Returns false only for a taken name when renaming is off. Otherwise the entry leaves with a name
// that no listed entry has.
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
    // A second "t100.txt" becomes "t100_2.txt", and if that is taken too, "t100_3.txt". The number
    // goes before the extension, so the file type stays recognisable.
    for (size_t number = 2; IsDuplicateName(entry); ++number) {
        entry.set_filename(stem + "_" + std::to_string(number) + ext);
    }
    // Pairs the source path with the name it finally got.
    FRenamed.push_back({item, entry.filename()});
    return true;
}

void TArchiveBuilder::WriteOpenedEntry(const std::string& item, uint64_t size)
{
    TZipHeaderInfo& entry = *Ftmpfile_info;
    // The entry's first header is written again after its data: what comes before it is final now.
    FOutput.Settle();
    WriteFirstHeader(entry, size);
    const uint64_t headerStart = entry.relative_offset();
    const uint64_t dataStart = FOutput.Position();
    FData.ClearPieces();
    WriteEntryData(entry);
    SetFinalValues(entry, item, size, dataStart);
    FOutput.FinishEntryHeader(entry, item, headerStart, dataStart);
    FOutput.ReportData(entry, dataStart, FData.Pieces());
    FSource.Close();
    FSource.DropTaken();
    FOutput.AddWrittenSource(item);
    FOutput.Settle();
}

// The values known so far: the CRC all ones, no data yet, the file's size, or the zip64 marker
// when its sizes may need the zip64 fields.
void TArchiveBuilder::WriteFirstHeader(TZipHeaderInfo& entry, uint64_t size)
{
    entry.set_relative_offset(FOutput.Position());
    const bool zip64 = size >= TArchiveOutput::Zip64ReserveFrom;
    TArchiveOutput::SetFirstValues(entry, zip64 ? std::max<uint64_t>(size, Zip64Marker32) : size);
    entry.SaveLocalToStream(FOutput.Stream());
    // The bytes a queue read, counted and CRC'd come first (QueueSmallFile).
    FSource.Start(zip64 ? std::numeric_limits<uint64_t>::max() : TArchiveOutput::Zip64ReserveFrom);
}

void TArchiveBuilder::WriteEntryData(TZipHeaderInfo& entry)
{
    if (Stored(entry)) {
        FData.Store();
        entry.set_compression_method(MethodStored);
    } else {
        FData.Deflate();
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
    entry.set_compressed_size(FOutput.Position() - dataStart);
    entry.set_crc32(FSource.Crc32Val());
    entry.set_general_purpose_bit_flag(entry.general_purpose_bit_flag() | FOutput.LevelFlags());
}

bool TArchiveBuilder::AddFolderToArchive(const std::string& item)
{
    FQueue.WriteQueuedFiles();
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
    entry.set_relative_offset(FOutput.Position());
    if (IsDuplicateName(entry)) {
        return false;
    }
    entry.SaveLocalToStream(FOutput.Stream());
    if (FHooks.DataWritten) {
        TWrittenData data; // no data, no pieces
        data.Name = entry.filename();
        data.Start = FOutput.Position();
        data.Method = entry.compression_method();
        FHooks.DataWritten(data);
    }
    AddToDirectory();
    return true;
}

// The file is read whole here and deflated by a worker; its entry waits in the queue, its name
// taken already, so that a later file of the same name is left out.
bool TArchiveBuilder::QueueSmallFile(const std::string& item, uint64_t size)
{
    if (!FQueue.ReadSmallFile(Ftmpfile_info->filename(), size)) {
        return false;
    }
    FHooks.CheckCancel();
    if (FSource.BytesRead() < size) {
        SourceChanged(item);
    }
    FSource.Close();
    Ftmpfiles->AddObject(Ftmpfile_info.get());
    FQueue.Enqueue(std::move(Ftmpfile_info), item, size);
    FQueue.Drain();
    return true;
}
