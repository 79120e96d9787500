// TArchiveDirectory.h -- the directory of one archive: its entries, the sorted view over them, the end
// record, and how they are read from the archive (or rebuilt from the local headers) and checked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zip/directory/ArchiveModes.h"
#include "zip/records/TEndCentral.h"
#include "zip/records/TSortedZip.h"
#include "zip/records/TZipHeaderInfo.h"

class TLFNFileStream;

// What a directory read needs from its reader.
struct TDirectoryReading
{
    TIncompleteZipMode IncompleteZipMode = izAssumeMulti;
    // The archive is a self-extractor (its name ends in ".exe"): a search for local headers starts
    // after its program.
    bool SelfExtractor = false;
    std::function<std::unique_ptr<TZipHeaderInfo>()> CreateEntry; // every entry read comes from here
    std::function<void()> CheckCancel;                            // may raise to cancel
};

class TArchiveDirectory
{
public:
    TArchiveDirectory();
    TArchiveDirectory(const TArchiveDirectory&) = delete;
    TArchiveDirectory& operator=(const TArchiveDirectory&) = delete;

    bool IsRead() const { return FEntries != nullptr; }
    int Count() const { return FEntries ? FEntries->Count() : 0; }
    // The entries in file order; only while IsRead.
    const TSortedZip& Entries() const { return *FEntries; }
    // The entries in SortMode's order: what the reader's indices count.
    const TZipEntryView& View() const { return FView; }
    TZipSortMode SortMode() const { return FView.SortMode(); }
    // Shows the entries in another order (the view is rebuilt; the entries stay where they are).
    void Sort(TZipSortMode mode);
    void SetSortModeOnly(TZipSortMode mode) { FView.SetSortMode(mode); } // before a directory is read

    TEndCentral& EndRecord() { return FEnd; }
    const TEndCentral& EndRecord() const { return FEnd; }
    // The archive's DOS date-time when its directory was read; 0 when none.
    uint32_t ArchiveDate() const { return FArchiveDate; }
    // The last read rebuilt the directory from the local headers.
    bool ImproperZip() const { return FImproperZip; }
    void ForgetImproperZip() { FImproperZip = false; }
    // The last read found a directory that the end record does not describe.
    bool DirectoryFault() const { return FDirectoryFault; }
    TMultiMode MultiMode() const { return FMultiMode; }
    void SetMultiMode(TMultiMode mode) { FMultiMode = mode; }
    int NumDisks() const { return FNumDisks; }

    // Forgets the entries and the view (IsRead turns false).
    void FreeEntries();
    // FreeEntries, and the end record and the archive's date too; `everything` also the multi-disk
    // mode and the disk count.
    void Forget(bool everything);

    // Reads the directory of the archive, which was last written at `archiveDate`. Raises
    // ENotAZipFile or EIncompleteZip for an archive without an end record (as the mode says),
    // EBadZipFile for one whose directory cannot be read or rebuilt; the reader forgets it then.
    void Read(TLFNFileStream& archive, uint32_t archiveDate, const TDirectoryReading& reading);
    // The directory a writer has just written, with its end record and its file's date.
    void Adopt(std::unique_ptr<TSortedZip> entries, const TEndCentral& end, uint32_t archiveDate);

    // Every entry's local header is where its central header says and names the same entry
    // (TZipHeaderInfo::NamesTheSameFile), and no entry overlaps another or the central directory.
    bool CheckEntrySpans(TLFNFileStream& archive) const;

private:
    void StartEntries();
    // The end record, or (as the incomplete-archive mode says) an error or the entries rebuilt.
    void ReadEndRecord(TLFNFileStream& archive, const TDirectoryReading& reading);
    // The headers the end record counts; a damaged one (or two for one entry) rebuilds the entries
    // from the local headers and merges what the central directory says.
    void ReadCentralHeaders(TLFNFileStream& archive, const TDirectoryReading& reading);
    // Merges what the central directory says into the entries rebuilt from the local headers;
    // false when the header read is not one of them.
    bool MergeIntoRebuilt(TLFNFileStream& archive, const TZipHeaderInfo& central, TZipHeaderInfo*& previous);
    bool RecoverFromLocalHeaders(TLFNFileStream& archive, const TDirectoryReading& reading);
    // With no central header at the end record's offset: true when the directory stands where the
    // end record's size puts it, just before that record, while the first entry's local header is
    // not moved by the same amount (the offset is wrong, rather than data put in front).
    bool DirectoryOffsetWrong(TLFNFileStream& archive, const TDirectoryReading& reading);
    // The length of what stands in front of an archive whose offsets count from its own start, or 0.
    uint64_t StubInFront(TLFNFileStream& archive, const TDirectoryReading& reading);
    // After the headers the end record counts: true when the directory is not what the end record
    // describes (more headers, another size, or bytes before the end record).
    bool DirectoryMismatch(TLFNFileStream& archive);

    std::unique_ptr<TSortedZip> FEntries; // in file order; absent until read
    TZipEntryView FView{dupAccept};
    TEndCentral FEnd;
    uint32_t FArchiveDate = 0;
    bool FRebuilt = false; // this read rebuilt the entries from the local headers (at most once)
    bool FImproperZip = false;
    bool FDirectoryFault = false;
    uint64_t FStub = 0;             // added to every offset the directory gives (StubInFront)
    TMultiMode FMultiMode = mmNone; // what the end record says: mmBlocks for a part of a split archive
    int FNumDisks = 1;
};
