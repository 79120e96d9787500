// TUnZip.cpp -- the archive reader: settings, the directory read from the end record and the central
// directory (or rebuilt from the local headers), the indexed properties and the message door.
#include "zip/reader/TUnZip.h"

#include "platform/FileStatus.h"
#include "platform/FileTimes.h"
#include "platform/PathParts.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"
#include "zip/directory/TArchiveDirectory.h"
#include "zip/extract/CompressionMethods.h"
#include "zip/extract/TExtractRun.h"
#include "zip/io/PumpMessages.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/reader/TOperationFrame.h"
#include "zip/records/DosDateTime.h"
#include "zip/records/ScopeExit.h"
#include "zip/records/TSortedZip.h"
#include "zip/records/TZipHeaderInfo.h"
#include "zip/records/ZipExceptions.h"
#include "zip/records/ZipRecords.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

using platform::soBeginning;
using platform::soCurrent;

// The directory object is made once and held through a const pointer. Forgetting an archive
// empties it rather than replacing it, so the other methods use FDirectory without a null check.
TUnZip::TUnZip() : FDirectory(std::make_unique<TArchiveDirectory>()) {}

TUnZip::~TUnZip()
{
    // A destructor is noexcept by default, so an exception leaving ClearZip here would end the
    // program.
    try {
        ClearZip();
    } catch (...) {
        // closing a read-only stream has nothing to report
    }
}

TMultiMode TUnZip::GetMultiMode() const { return FDirectory->MultiMode(); }

void TUnZip::SetMultiMode(TMultiMode mode) { FDirectory->SetMultiMode(mode); }

int TUnZip::NumDisks() const { return FDirectory->NumDisks(); }

bool TUnZip::ImproperZip() const { return FDirectory->ImproperZip(); }

bool TUnZip::DirectoryFault() const { return FDirectory->DirectoryFault(); }

std::unique_ptr<TZipHeaderInfo> TUnZip::CreateEntryRecord() const
{
    // The entry takes the OEMConvert in force now; a later SetOEMConvert changes only the option,
    // not the records already made.
    auto entry = std::make_unique<TZipHeaderInfo>();
    entry->SetOEMConvert(FOptions.OEMConvert);
    return entry;
}

void TUnZip::SetZipName(const std::string& name)
{
    // Linux file systems tell a.zip from A.zip, so only the very same name keeps the directory.
    if (name == FOptions.ZipName) {
        return;
    }
    FOptions.ZipName = name;
    AnySelectedAnywhere();
    FDirectory->Forget(false);
    // The buffered stream goes before FArchiveStream is released, because theZipFile was built
    // over a reference to it.
    CloseArchiveStream();
    FArchiveStream.reset();
}

void TUnZip::SetArchiveStream(std::shared_ptr<platform::TStream> stream)
{
    AnySelectedAnywhere();
    FDirectory->Forget(false);
    // Same order as in SetZipName: the assignment below may drop the last reference to the old
    // stream, which theZipFile must no longer be using.
    CloseArchiveStream();
    FArchiveStream = std::move(stream);
}

void TUnZip::SetDestDir(const std::string& dir)
{
    FOptions.DestDir = dir;
    if (!FOptions.DestDir.empty() && FOptions.DestDir.back() == '/') {
        FOptions.DestDir.pop_back(); // "/" becomes "", whose base folder is "/" again
    }
}

void TUnZip::SetSortMode(TZipSortMode mode)
{
    // Before a directory is read the mode is only noted; ReadDirectory sorts by it at its end.
    if (FDirectory->IsRead()) {
        Sort(mode);
    } else {
        FOptions.SortMode = mode;
    }
}

int TUnZip::Count() const { return FDirectory->Count(); }

void TUnZip::IndexError(int index) const { throw EListError(ztIndexOutOfRange, index); }

TZipHeaderInfo& TUnZip::EntryAt(int index) const
{
    // Both bounds must hold: an index below Count still raises the error when the view holds fewer
    // entries.
    if (index < 0 || index >= Count() || index >= FDirectory->View().Count()) {
        IndexError(index);
    }
    return *FDirectory->View().Items(index);
}

std::string TUnZip::Filename(int index) const { return EntryAt(index).filename(); }

std::string TUnZip::Pathname(int index) const { return EntryAt(index).directory(); }

std::string TUnZip::FullName(int index) const
{
    const TZipHeaderInfo& entry = EntryAt(index);
    return entry.directory() + entry.filename();
}

bool TUnZip::Selected(int index) const { return EntryAt(index).Selected(); }

void TUnZip::SetSelected(int index, bool on)
{
    TZipHeaderInfo& entry = EntryAt(index);
    // Setting a flag to the value it already has must not reach the counter, or FNumSelected would
    // drift from the flags.
    if (entry.Selected() == on) {
        return;
    }
    entry.SetSelected(on);
    FNumSelected += on ? 1 : -1;
    // The range only widens here. After ClearSelected, selecting 5 gives 5..5 and then 2 gives
    // 2..5; deselecting 5 leaves 2..5, which is still correct because the range says where
    // selected entries can be, not that they are there.
    if (on) {
        FSelectedFrom = std::min(FSelectedFrom, index);
        FSelectedTo = std::max(FSelectedTo, index);
    }
}

void TUnZip::ClearSelected()
{
    const TZipEntryView& view = FDirectory->View();
    for (int i = 0; i < view.Count(); ++i) {
        view.Items(i)->SetSelected(false);
    }
    FNumSelected = 0;
    // An empty range, with the lower bound above the upper, so that the first min and max in
    // SetSelected both yield the selected index.
    FSelectedFrom = std::numeric_limits<int>::max();
    FSelectedTo = -1;
}

platform::TClockTime TUnZip::DateTime(int index) const
{
    time_t t = 0;
    if (!DosDateTimeToDateTime(EntryAt(index).last_mod_file_date_time(), t)) {
        return platform::Now();
    }
    return std::chrono::system_clock::from_time_t(t);
}

int TUnZip::CompressMethod(int index) const { return EntryAt(index).compression_method(); }

std::string TUnZip::CompressMethodStr(int index) const { return CompressionMethodShortName(CompressMethod(index)); }

uint32_t TUnZip::Crc(int index) const { return EntryAt(index).crc32(); }

uint64_t TUnZip::CompressedSize(int index) const { return EntryAt(index).compressed_size(); }

uint64_t TUnZip::UnCompressedSize(int index) const { return EntryAt(index).uncompressed_size(); }

uint32_t TUnZip::ExternalFileAttributes(int index) const { return EntryAt(index).external_file_attributes(); }

bool TUnZip::IsEncrypted(int index) const { return EntryAt(index).Encrypted(); }

bool TUnZip::FileHasComment(int index) const { return EntryAt(index).HasComment(); }

std::string TUnZip::FileComment(int index) const
{
    const std::string& bytes = EntryAt(index).filecomment();
    return (EntryAt(index).general_purpose_bit_flag() & GpbfUtf8Name) != 0 || platform::IsValidUtf8(bytes)
               ? platform::SanitizeUtf8(bytes)
               : platform::CodePageToUtf8(bytes, platform::TCodePage::Oem);
}

bool TUnZip::IsFolder(int index) const { return EntryAt(index).filename().empty(); }

std::string TUnZip::ZipComment() const
{
    const std::string& bytes = FDirectory->EndRecord().ZipComment();
    return platform::IsValidUtf8(bytes) ? bytes : platform::CodePageToUtf8(bytes, platform::TCodePage::Oem);
}

// The record counts disks from 0, the property from 1: a stored 0 is answered as 1.
int TUnZip::DiskNo(int index) const { return static_cast<int>(EntryAt(index).disk_number_start()) + 1; }

TEncryptionStrength TUnZip::EncryptionStrength(int index) const { return EntryAt(index).EncryptionStrength(); }

void TUnZip::Sort(TZipSortMode mode)
{
    // Sorting changes which entry an index names, so the old bounds would make a selection run
    // miss entries.
    AnySelectedAnywhere();
    FDirectory->Sort(mode);
    // Recorded last, so a sort that throws leaves the previous mode in place.
    FOptions.SortMode = mode;
}

int TUnZip::HandleMessage(int messageId, const std::string& msg1, const std::string& msg2, int flags)
{
    if (OnHandleMessage) {
        // A hook that leaves the answer untouched gives 0.
        int answer = 0;
        OnHandleMessage(*this, messageId, msg1, msg2, flags, answer);
        return answer;
    }
    return platform::UserInterface().MessageBox(msg1, msg2, flags);
}

void TUnZip::CancelTheOperation()
{
    CancelOperation = true;
    // Clearing the pause lets a waiting CheckCancelAndPause leave its loop; the cancel itself is
    // taken at the next call.
    PauseOperation = false;
}

void TUnZip::PauseTheOperation()
{
    PauseOperation = true;
    // The latest request wins: a pause withdraws a cancel not yet taken.
    CancelOperation = false;
}

void TUnZip::RestartTheOperation() { PauseOperation = false; }

void TUnZip::CheckCancelAndPause(bool pauseToo)
{
    if (!FOptions.DoProcessMessages) {
        return;
    }
    PumpMessages();
    if (CancelOperation) {
        // Cleared before the throw, so one request ends one operation and not the next one too.
        CancelOperation = false;
        throw EUserCanceled(ztUserAborted);
    }
    // Sleeping a second per round keeps the wait cheap, so resuming can take about that long.
    while (pauseToo && PauseOperation) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        PumpMessages();
    }
}

// --- the directory ---

void TUnZip::FreeDirectory()
{
    AnySelectedAnywhere();
    FDirectory->FreeEntries();
}

void TUnZip::CloseArchiveStream() { theZipFile.reset(); }

void TUnZip::CloseArchive()
{
    // A stream handed in by the caller stays buffered between calls, even with KeepZipOpen off.
    if (!FOptions.KeepZipOpen && !FArchiveStream) {
        CloseArchiveStream();
    }
}

uint32_t TUnZip::ArchiveFileDate() const
{
    const std::optional<platform::TFileStatus> status =
        theZipFile ? platform::FileStatus(theZipFile->Handle()) : std::nullopt;
    // No open stream or no status gives 0.
    if (!status) {
        return 0;
    }
    return ClampDosDateTime(platform::DosDateTimeFromUnix(status->LastWrite));
}

void TUnZip::ClearZip()
{
    CloseArchiveStream();
    AnySelectedAnywhere();
    FDirectory->Forget(true);
    // With a caller's stream ZipName names nothing that was opened, so it is kept. The stream is
    // kept as well, and a later ReadZip reads it again.
    if (!FArchiveStream) {
        FOptions.ZipName.clear();
    }
}

void TUnZip::ReadZip()
{
    // A cancel left over from before must not stop this read.
    CancelOperation = false;
    FDirectory->ForgetImproperZip();
    TOperationFrame frame(*this, omUnZip);
    // Declared after the frame and therefore run before it ends, so the archive is closed while
    // the reader still counts as busy.
    TScopeExit close([&] { CloseArchive(); });
    try {
        OpenArchive();
    } catch (const EIncompleteZip&) {
        // Without an incomplete-archive hook this is no error for ReadZip: no directory, Count 0.
        CloseArchiveStream();
    } catch (...) {
        ClearZip();
        throw;
    }
}

void TUnZip::OpenArchive()
{
    if (!theZipFile && FArchiveStream) {
        // The caller may leave the stream at any position.
        FArchiveStream->Seek(0, platform::soBeginning);
        theZipFile =
            std::make_unique<TLFNFileStream>(*FArchiveStream, static_cast<uint32_t>(FOptions.BufferedStreamSize));
    } else if (!theZipFile) {
        theZipFile = std::make_unique<TLFNFileStream>(
            FOptions.ZipName, platform::fmOpenRead | platform::fmShareDenyWrite, FOptions.FlushFilesOnClose,
            static_cast<uint32_t>(FOptions.BufferedStreamSize));
    }
    // Once, and again when the file changed: every in-memory change of the directory is dropped then.
    if (!FDirectory->IsRead() || (!FArchiveStream && ArchiveFileDate() != FDirectory->ArchiveDate())) {
        // A caller's stream has no file date to compare, so its directory is read again only after
        // it was forgotten.
        ReadDirectory();
    }
}

void TUnZip::ReadDirectory()
{
    TOperationFrame frame(*this, omUnZip);
    AnySelectedAnywhere();
    TDirectoryReading reading;
    reading.IncompleteZipMode = FOptions.IncompleteZipMode;
    reading.SelfExtractor = platform::SameTextAscii(platform::ExtractFileExt(FOptions.ZipName), ".exe");
    // CreateEntryRecord is virtual, so a derived class's records fill the directory too.
    reading.CreateEntry = [this] { return CreateEntryRecord(); };
    reading.CheckCancel = [this] { CheckCancelAndPause(); };
    try {
        // The date handed over here is what OpenArchive later compares to notice a changed file.
        FDirectory->Read(*theZipFile, ArchiveFileDate(), reading);
    } catch (const EBadZipFile&) {
        ClearZip();
        throw;
    }
    // Applies a mode that SetSortMode only noted while no directory was read.
    Sort(FOptions.SortMode);
}

// Needs an open archive: theZipFile is dereferenced without a test.
bool TUnZip::CheckEntrySpans() { return FDirectory->CheckEntrySpans(*theZipFile); }
