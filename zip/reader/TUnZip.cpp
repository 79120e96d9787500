// TUnZip.cpp -- the archive reader: settings, the directory read from the end record and the central
// directory (or rebuilt from the local headers), the indexed properties and the message door.
#include "zip/reader/TUnZip.h"

#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"
#include "zip/io/PumpMessages.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/reader/CompressionMethods.h"
#include "zip/reader/ScopeExit.h"
#include "zip/reader/TExtractRun.h"
#include "zip/reader/TOperationFrame.h"
#include "zip/records/DosDateTime.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

using platform::soBeginning;
using platform::soCurrent;

TUnZip::TUnZip() : ecrec(std::make_unique<TEndCentral>()) { file_info = CreateEntryRecord(); }

TUnZip::~TUnZip()
{
    try {
        ClearZip();
    } catch (...) {
        // closing a read-only stream has nothing to report
    }
}

std::unique_ptr<TZipHeaderInfo> TUnZip::CreateEntryRecord() const
{
    auto entry = std::make_unique<TZipHeaderInfo>();
    entry->SetOEMConvert(FOEMConvert);
    return entry;
}

void TUnZip::SetZipName(const std::string& name)
{
    // Linux file systems tell a.zip from A.zip, so only the very same name keeps the directory.
    if (name == FZipName) {
        return;
    }
    FZipName = name;
    FreeDirectory();
    ecrec->Clear();
    CloseArchiveStream();
    filesDate = 0;
    ZipIsBad = false;
}

void TUnZip::SetDestDir(const std::string& dir)
{
    FDestDir = dir;
    if (!FDestDir.empty() && FDestDir.back() == '/') {
        FDestDir.pop_back(); // "/" becomes "", whose base folder is "/" again
    }
}

void TUnZip::SetSortMode(TZipSortMode mode)
{
    if (files) {
        Sort(mode);
    } else {
        FSortMode = mode;
    }
}

int TUnZip::Count() const { return files ? files->Count() : 0; }

void TUnZip::IndexError(int index) const { throw EListError(ztIndexOutOfRange, index); }

TZipHeaderInfo& TUnZip::EntryAt(int index) const
{
    if (index < 0 || index >= Count() || index >= FView.Count()) {
        IndexError(index);
    }
    return *FView.Items(index);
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
    if (entry.Selected() == on) {
        return;
    }
    entry.SetSelected(on);
    FNumSelected += on ? 1 : -1;
    if (on) {
        FSelectedFrom = std::min(FSelectedFrom, index);
        FSelectedTo = std::max(FSelectedTo, index);
    }
}

void TUnZip::ClearSelected()
{
    for (int i = 0; i < FView.Count(); ++i) {
        FView.Items(i)->SetSelected(false);
    }
    FNumSelected = 0;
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

int TUnZip::DiskNo(int index) const { return static_cast<int>(EntryAt(index).disk_number_start()) + 1; }

TEncryptionStrength TUnZip::EncryptionStrength(int index) const { return EntryAt(index).EncryptionStrength(); }

void TUnZip::Sort(TZipSortMode mode)
{
    AnySelectedAnywhere();
    FView.Clear();
    FView.SetSortMode(mode);
    if (files) {
        FView.ShowAll(*files);
    }
    FSortMode = mode;
}

int TUnZip::HandleMessage(int messageId, const std::string& msg1, const std::string& msg2, int flags)
{
    if (OnHandleMessage) {
        int answer = 0;
        OnHandleMessage(*this, messageId, msg1, msg2, flags, answer);
        return answer;
    }
    return platform::UserInterface().MessageBox(msg1, msg2, flags);
}

void TUnZip::CancelTheOperation()
{
    CancelOperation = true;
    PauseOperation = false;
}

void TUnZip::PauseTheOperation()
{
    PauseOperation = true;
    CancelOperation = false;
}

void TUnZip::RestartTheOperation() { PauseOperation = false; }

void TUnZip::CheckCancelAndPause(bool pauseToo)
{
    if (!FDoProcessMessages) {
        return;
    }
    PumpMessages();
    if (CancelOperation) {
        CancelOperation = false;
        throw EUserCanceled(ztUserAborted);
    }
    while (pauseToo && PauseOperation) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        PumpMessages();
    }
}

// --- the directory ---

void TUnZip::FreeDirectory()
{
    AnySelectedAnywhere();
    FView.Clear();
    files.reset();
}

void TUnZip::CloseArchiveStream() { theZipFile.reset(); }

void TUnZip::CloseArchive()
{
    if (!FKeepZipOpen) {
        CloseArchiveStream();
    }
}

uint32_t TUnZip::ArchiveFileDate() const
{
    const std::optional<platform::TFileStatus> status =
        theZipFile ? platform::FileStatus(theZipFile->Handle()) : std::nullopt;
    if (!status) {
        return 0;
    }
    return ClampDosDateTime(platform::DosDateTimeFromUnix(status->LastWrite));
}

void TUnZip::ClearZip()
{
    CloseArchiveStream();
    FreeDirectory();
    ecrec->Clear();
    ZipIsBad = false;
    filesDate = 0;
    FNumDisks = 1;
    FMultiMode = mmNone;
    FZipName.clear();
}

void TUnZip::ReadZip()
{
    CancelOperation = false;
    FImproperZip = false;
    TOperationFrame frame(*this, omUnZip);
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
    if (!theZipFile) {
        theZipFile = std::make_unique<TLFNFileStream>(FZipName, platform::fmOpenRead | platform::fmShareDenyWrite,
                                                      FFlushFilesOnClose, static_cast<uint32_t>(FBufferedStreamSize));
    }
    if (!files) {
        ReadDirectory();
    } else if (ArchiveFileDate() != filesDate) {
        ReadDirectory(); // the file changed: every in-memory change of the directory is dropped
    }
}

void TUnZip::ReadDirectory()
{
    TOperationFrame frame(*this, omUnZip);

    filesDate = ArchiveFileDate();
    if (Count() > 0) {
        FreeDirectory();
    }
    FDirectoryFault = false;
    TLFNFileStream& archive = *theZipFile;

    const bool found = ecrec->ReadFromStream(archive) && ecrec->start_central_disk() <= ecrec->this_disk();
    if (found) {
        if (ecrec->this_disk() == 0) {
            FMultiMode = mmNone;
        } else if (FMultiMode == mmNone) {
            FMultiMode = mmBlocks; // no removable drives here; parts of a split archive are not read
        }
        if (ecrec->num_entries() > 0) {
            archive.Seek(static_cast<int64_t>(ecrec->offset_central()), soBeginning);
        }
    } else {
        switch (FIncompleteZipMode) {
        case izAssumeNotAZip:
            throw ENotAZipFile(ztNotAValidZip);
        case izAssumeMulti:
            throw EIncompleteZip(ztIncompleteZip);
        case izAssumeBad:
            if (!RecoverFromLocalHeaders()) {
                ClearZip();
                throw EBadZipFile(ztNotAValidZip);
            }
            break;
        }
    }
    if (Count() == 0) {
        files = std::make_unique<TSortedZip>(dupError);
        files->SetSortMode(ByNone);
    }
    FNumDisks = static_cast<int>(ecrec->this_disk()) + 1;

    // The central directory. Each header is read once; the one retry is for a writer that
    // announced an extra field in the previous header and then did not write it.
    uint64_t i = 0;
    uint16_t pending = 0;
    TZipHeaderInfo* previous = nullptr;
    while (i < ecrec->num_entries()) {
        CheckCancelAndPause();
        std::unique_ptr<TZipHeaderInfo> entry = CreateEntryRecord();
        bool read = entry->ReadCentralFromStream(archive);
        if (!read && pending > 0 && previous) {
            previous->set_Cextra_field_length(0);
            archive.Seek(-static_cast<int64_t>(pending), soCurrent);
            previous = nullptr;
            read = entry->ReadCentralFromStream(archive);
        }
        pending = 0;

        if (read && !ZipIsBad) {
            const int64_t skip = entry->Cextra_field_length() + entry->file_comment_length();
            TZipHeaderInfo* added = entry.get();
            try {
                files->Add(std::move(entry));
            } catch (const std::exception&) {
                // Two central headers for one local header, for example (the entry is freed).
                if (RecoverFromLocalHeaders()) {
                    i = 0;
                    previous = nullptr;
                    continue;
                }
                ClearZip();
                throw EBadZipFile(ztNotAValidZip);
            }
            archive.Seek(skip, soCurrent);
            if (added->Cextra_field_length() > 0) {
                pending = added->Cextra_field_length();
                previous = added;
            }
            ++i;
        } else if (read) {
            // Merging the central values into the entries rebuilt from the local headers.
            int index = 0;
            if (!files->Search(entry.get(), index)) {
                ++i;
                continue;
            }
            TZipHeaderInfo* rebuilt = files->Items(index);
            const uint64_t offset = rebuilt->relative_offset();
            rebuilt->Assign(*entry);
            rebuilt->set_relative_offset(offset);
            previous = rebuilt;
            archive.Seek(entry->Cextra_field_length() + entry->file_comment_length(), soCurrent);
            ++i;
        } else {
            if (ZipIsBad) {
                break; // what the rebuilding found, with what could be merged
            }
            // Headers that end where the directory's size says, before the count the end record
            // gives, mean a count that is wrong (a damaged header inside the directory is only
            // rebuilt). An offset that is merely wrong leaves the directory where its size says
            // (a program in front of the archive moves both).
            FDirectoryFault =
                i > 0 ? static_cast<uint64_t>(archive.Position()) - ecrec->offset_central() == ecrec->size_central()
                      : DirectoryOffsetWrong();
            if (FMultiMode != mmNone || !RecoverFromLocalHeaders()) {
                ClearZip();
                throw EBadZipFile(ztNotAValidZip);
            }
            i = 0;
            previous = nullptr;
        }
    }
    // Headers beyond the count (a 16-bit count that wrapped), or a directory whose size or offset
    // in the end record disagree with the headers read, would lose entries without a word. Nor
    // does anything but the zip64 records stand between a directory that follows every entry and
    // the end record: bytes there mean that size and offset do not describe the directory
    // (unzip -t and 7zz t fail it). A directory in front of the entries (omni.ja) has them there.
    if (!ZipIsBad && ecrec->num_entries() > 0) {
        const uint64_t end = static_cast<uint64_t>(archive.Position());
        uint8_t next[4] = {};
        const bool moreHeaders = archive.Read(next, sizeof next) == sizeof next &&
                                 TByteReader(next, sizeof next).U32() == CentralFileHeaderSignature;
        bool entriesFollow = false;
        for (int k = 0; k < files->Count() && !entriesFollow; ++k) {
            entriesFollow = files->Items(k)->relative_offset() >= ecrec->offset_central();
        }
        const int64_t endRecord = ecrec->ZipCommentPos() - static_cast<int64_t>(EndOfCentralSize);
        const bool gapBeforeEndRecord = FMultiMode == mmNone && !ecrec->Zip64EndOfCentral() && !entriesFollow &&
                                        endRecord > 0 && static_cast<uint64_t>(endRecord) != end;
        if (moreHeaders || gapBeforeEndRecord || end - ecrec->offset_central() != ecrec->size_central()) {
            FDirectoryFault = true;
        }
    }
    Sort(FSortMode);
}

bool TUnZip::DirectoryOffsetWrong()
{
    if (ecrec->Zip64EndOfCentral() || ecrec->size_central() == 0) {
        return false;
    }
    const int64_t endRecord = ecrec->ZipCommentPos() - static_cast<int64_t>(EndOfCentralSize);
    if (endRecord < 0 || static_cast<uint64_t>(endRecord) < ecrec->size_central()) {
        return false;
    }
    const uint64_t start = static_cast<uint64_t>(endRecord) - ecrec->size_central();
    if (start == ecrec->offset_central()) {
        return false;
    }
    TLFNFileStream& archive = *theZipFile;
    archive.Seek(static_cast<int64_t>(start), soBeginning);
    std::unique_ptr<TZipHeaderInfo> first = CreateEntryRecord();
    if (!first->ReadCentralFromStream(archive)) {
        return false; // no directory there either: nothing to compare with
    }
    // Moved by the same amount as the directory, the first local header belongs to an archive
    // behind other data; where it is not, the end record's offset is wrong.
    const uint64_t shifted = first->relative_offset() + (start - ecrec->offset_central());
    uint8_t signature[4] = {};
    archive.Seek(static_cast<int64_t>(std::min<uint64_t>(shifted, INT64_MAX / 2)), soBeginning);
    const bool found = archive.Read(signature, sizeof signature) == sizeof signature &&
                       TByteReader(signature, sizeof signature).U32() == LocalFileHeaderSignature;
    archive.Seek(static_cast<int64_t>(std::min<uint64_t>(ecrec->offset_central(), INT64_MAX / 2)), soBeginning);
    return !found;
}

bool TUnZip::RecoverFromLocalHeaders()
{
    if (ZipIsBad) {
        return false; // at most once per directory read
    }
    ZipIsBad = true;
    FImproperZip = true;
    FreeDirectory();

    TLFNFileStream& archive = *theZipFile;
    // Self-extractors put their program in front of the archive.
    const bool isExe = platform::SameTextAscii(platform::ExtractFileExt(FZipName), ".exe");
    archive.Seek(isExe ? 14000 : 0, soBeginning);

    // A local header signature followed by a version whose high byte is below 10.
    uint8_t window[6] = {};
    size_t have = 0;
    uint64_t skipped = 0;
    for (;;) {
        uint8_t b = 0;
        if (archive.Read(&b, 1) != 1) {
            return false;
        }
        if (have < 6) {
            window[have++] = b;
        } else {
            for (int k = 0; k < 5; ++k) {
                window[k] = window[k + 1];
            }
            window[5] = b;
        }
        if (have == 6 && window[0] == 0x50 && window[1] == 0x4B && window[2] == 0x03 && window[3] == 0x04 &&
            window[5] < 10) {
            break;
        }
        if (++skipped % 10240 == 0) {
            CheckCancelAndPause();
        }
    }
    archive.Seek(-6, soCurrent);

    files = std::make_unique<TSortedZip>(dupError);
    files->SetSortMode(ByNone);
    for (;;) {
        std::unique_ptr<TZipHeaderInfo> entry = CreateEntryRecord();
        if (!entry->ReadLocalFromStream(archive)) {
            break;
        }
        CheckCancelAndPause();
        const uint64_t skip =
            entry->compressed_size() + entry->Lextra_field_length() + (entry->HasDescriptor() ? 16u : 0u);
        files->Add(std::move(entry));
        // A forged size only has to land past the end, where the next header read fails.
        archive.Seek(static_cast<int64_t>(std::min<uint64_t>(skip, INT64_MAX / 2)), soCurrent);
    }
    ecrec->set_this_disk(0);
    ecrec->set_offset_central(static_cast<uint64_t>(archive.Position()));
    ecrec->set_num_entries(static_cast<uint64_t>(Count()));
    FNumDisks = 1;
    return true;
}
