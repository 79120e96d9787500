// TUnZip.h -- the archive reader: names one archive, reads its directory, answers questions about its entries
// by index, and extracts or tests them (each extraction is one TExtraction, zip/extract).
#pragma once

#include "platform/Clock.h"
#include "platform/WorkFileNames.h"
#include "zip/directory/ArchiveModes.h"
#include "zip/extract/TExtractOptions.h"
#include "zip/reader/TLegacyOptions.h"
#include "zip/records/EncryptionStrength.h"
#include "zip/records/EntryNameCoding.h"
#include "zip/records/ZipExceptions.h"
#include "zip/records/ZipSortMode.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TArchiveDirectory;
class TExtractSink;
class TLFNFileStream;
class TZipHeaderInfo;

namespace platform {
class TCreatedFiles;
class TDirectoryHandle;
class TStream;
} // namespace platform

enum TOperationMode {
    omZip,
    omUnZip,
    omNone,
};

// The reader's settings, as its properties set them; the extraction's share is its base.
struct TUnZipOptions : TExtractOptions
{
    std::string ZipName;
    std::string RootDir;
    TZipSortMode SortMode = ByNone;
    TIncompleteZipMode IncompleteZipMode = izAssumeMulti;
    bool KeepZipOpen = false;
    bool DoProcessMessages = true;
    int BufferedStreamSize = 8192;
    TOEMConvert OEMConvert = oemFlexible;
};

class TUnZip
{
public:
    // (sender, MessageID, Msg1, Msg2, flags, answer)
    using THandleMessageEvent = std::function<void(TUnZip& sender, int messageId, const std::string& msg1,
                                                   const std::string& msg2, int flags, int& answer)>;

    TUnZip();
    virtual ~TUnZip(); // never writes to any file
    TUnZip(const TUnZip&) = delete;
    TUnZip& operator=(const TUnZip&) = delete;

    // --- settings ---
    const std::string& ZipName() const { return FOptions.ZipName; }
    // Records the name and forgets the directory read so far, unless the name is the current one.
    // Neither opens nor tests the file.
    virtual void SetZipName(const std::string& name);
    // The archive is the caller's stream instead of a file (read only, from any position): the
    // directory read so far is forgotten, ZipName is left as it is and names nothing that is
    // opened. The stream stays open between calls and is shared with the caller; SetZipName
    // goes back to a file.
    void SetArchiveStream(std::shared_ptr<platform::TStream> stream);
    const std::string& DestDir() const { return FOptions.DestDir; }
    void SetDestDir(const std::string& dir); // held without its final '/'
    const std::string& RootDir() const { return FOptions.RootDir; }
    void SetRootDir(const std::string& dir) { FOptions.RootDir = dir; }
    TZipSortMode SortMode() const { return FOptions.SortMode; }
    void SetSortMode(TZipSortMode mode);
    bool RecreateDirs() const { return FOptions.RecreateDirs; }
    void SetRecreateDirs(bool on) { FOptions.RecreateDirs = on; }
    TUZOverwriteMode OverwriteMode() const { return FOptions.OverwriteMode; }
    void SetOverwriteMode(TUZOverwriteMode mode) { FOptions.OverwriteMode = mode; }
    std::vector<std::string>& FilesList() { return FOptions.FilesList; }
    const std::vector<std::string>& FilesList() const { return FOptions.FilesList; }
    void SetFilesList(const std::vector<std::string>& list) { FOptions.FilesList = list; }
    bool DoAll() const { return FOptions.DoAll; }
    void SetDoAll(bool on) { FOptions.DoAll = on; }
    TIncompleteZipMode IncompleteZipMode() const { return FOptions.IncompleteZipMode; }
    void SetIncompleteZipMode(TIncompleteZipMode mode) { FOptions.IncompleteZipMode = mode; }
    bool KeepZipOpen() const { return FOptions.KeepZipOpen; }
    void SetKeepZipOpen(bool on) { FOptions.KeepZipOpen = on; }
    bool DoProcessMessages() const { return FOptions.DoProcessMessages; }
    void SetDoProcessMessages(bool on) { FOptions.DoProcessMessages = on; }
    bool RetainAttributes() const { return FOptions.RetainAttributes; }
    void SetRetainAttributes(bool on) { FOptions.RetainAttributes = on; }
    bool ReplaceReadOnly() const { return FOptions.ReplaceReadOnly; }
    void SetReplaceReadOnly(bool on) { FOptions.ReplaceReadOnly = on; }
    bool FlushFilesOnClose() const { return FOptions.FlushFilesOnClose; }
    void SetFlushFilesOnClose(bool on) { FOptions.FlushFilesOnClose = on; }
    int BufferedStreamSize() const { return FOptions.BufferedStreamSize; }
    void SetBufferedStreamSize(int size) { FOptions.BufferedStreamSize = size; }
    TOEMConvert OEMConvert() const { return FOptions.OEMConvert; }
    void SetOEMConvert(TOEMConvert mode) { FOptions.OEMConvert = mode; }
    const std::string& Password() const { return FLegacy.Password; }
    void SetPassword(const std::string& password) { FLegacy.Password = password; }
    virtual TMultiMode GetMultiMode() const;
    virtual void SetMultiMode(TMultiMode mode);
    virtual bool GetCheckDiskLabels() const { return FLegacy.CheckDiskLabels; }
    virtual void SetCheckDiskLabels(bool on) { FLegacy.CheckDiskLabels = on; }
    TBlockMode BlockMode() const { return FLegacy.BlockMode; }
    void SetBlockMode(TBlockMode mode) { FLegacy.BlockMode = mode; }
    int NumDisks() const;
    bool EncryptBeforeCompress() const { return FLegacy.EncryptBeforeCompress; }
    void SetEncryptBeforeCompress(bool on) { FLegacy.EncryptBeforeCompress = on; }
    int BufferLength() const { return FLegacy.BufferLength; }
    void SetBufferLength(int length) { FLegacy.BufferLength = length; }
    // The folder files are written to, opened once by the caller for a series of runs; without it
    // each run opens DestDir itself. Every name is created and moved relative to it.
    void SetDestFolder(std::shared_ptr<platform::TDirectoryHandle> folder) { FOptions.DestFolder = std::move(folder); }
    // Every file is first written under a temporary name that starts with this (".larkot-" unless set).
    void SetWorkFilePrefix(const std::string& prefix) { FOptions.WorkFilePrefix = prefix; }
    // The last-write time (DOS date-time) every extracted file gets instead of its entry's.
    void SetFileDosTime(std::optional<uint32_t> dos) { FOptions.FileDosTime = dos; }
    // With it set, a taken name is never replaced and nothing is asked: the finished file is
    // moved exclusively to its name, and when that is taken (before the run or meanwhile) to the
    // next name this answers, attempt counting from 1; an empty answer means no name is left and
    // the entry is skipped as NoFreeName. Without it, a taken name gets the overwrite decision.
    std::function<std::string(int index, const std::string& name, int attempt)> OnNameTaken;
    // Called on the calling thread when a run to files comes to entry `index`, before anything is
    // made for it: the place to give it another name (SetFilename) or its own FileDosTime.
    std::function<void(int index)> OnEntryStart;
    // Called on the calling thread, in the reader's order, when a run to files has given entry
    // `index` its file: `name` is the one it got in the destination (its own, or the one
    // OnNameTaken or a replace left it with), relative to the destination folder.
    std::function<void(int index, const std::string& name)> OnFilePlaced;
    // A run to files that must leave nothing of a damaged archive: every chosen entry is decoded
    // and checked as CheckArchive checks it, also one that gets no file (a name that is unsafe or
    // cannot be made), no message is shown for a method without decoder, and the run stops at the
    // first entry that fails (FoundDamage). The files it made are the caller's to take back.
    void SetCheckEveryEntry(bool on) { FOptions.CheckEveryEntry = on; }
    // The last run to files stopped at an entry that failed the check (SetCheckEveryEntry).
    bool FoundDamage() const { return FFoundDamage; }
    // Where the run notes each file it created under a name that was free (name, device, inode),
    // so that a caller can take the run back without touching anything else.
    void SetCreatedFiles(std::shared_ptr<platform::TCreatedFiles> record) { FOptions.CreatedFiles = std::move(record); }

    // The one way the engine shows a message box: the hook when set, else the platform's box.
    THandleMessageEvent OnHandleMessage;
    // Told as entry data moves: the entry's name and the bytes just taken (source bytes when
    // packing, archive bytes when testing or extracting). Unset, nothing is told.
    std::function<void(const std::string& name, uint64_t bytes)> OnProgress;

    // --- read-only state ---
    int Count() const;
    // The archive's comment as text (valid UTF-8 as it is, else CP850), of the last read.
    std::string ZipComment() const;
    bool Busy() const { return FBusy; }
    TOperationMode OperationMode() const { return FOperationMode; }
    // The last read rebuilt the directory from local headers.
    bool ImproperZip() const;
    // The last read found a directory that the end record does not describe: more headers than it
    // counts, another size or offset, or a count beyond the headers there. CheckArchive fails then.
    bool DirectoryFault() const;
    int NumSelected() const { return FNumSelected; }
    // The chosen entries the last extraction run did not write, and why.
    const std::vector<TSkippedEntry>& SkippedEntries() const { return FSkipped; }

    // --- the directory ---
    // Reads the directory of ZipName. An archive without an end record (default mode) leaves no
    // directory and no exception; every other failure empties ZipName and goes on to the caller.
    void ReadZip();
    void ClearZip(); // forgets the archive, including ZipName
    void Sort(TZipSortMode mode);
    // Every entry the reader makes comes from here; it carries the reader's OEMConvert.
    virtual std::unique_ptr<TZipHeaderInfo> CreateEntryRecord() const;

    // Indexed properties over the directory view; each raises EListError "Index %d is out of range".
    std::string Filename(int index) const;
    std::string Pathname(int index) const;
    std::string FullName(int index) const;
    bool Selected(int index) const;
    void SetSelected(int index, bool on);
    void ClearSelected();
    platform::TClockTime DateTime(int index) const; // the current time when the DOS value is no date
    int CompressMethod(int index) const;
    std::string CompressMethodStr(int index) const;
    uint32_t Crc(int index) const;
    uint64_t CompressedSize(int index) const;
    uint64_t UnCompressedSize(int index) const;
    uint32_t ExternalFileAttributes(int index) const;
    bool IsEncrypted(int index) const;
    bool FileHasComment(int index) const;
    // The entry's comment as text: UTF-8 with the entry's bit 11 or when it is valid UTF-8, else CP850.
    std::string FileComment(int index) const;
    // A folder entry: a name that ends in '/' (its Filename is empty).
    bool IsFolder(int index) const;
    int DiskNo(int index) const;
    TEncryptionStrength EncryptionStrength(int index) const;

    // --- extraction (TUnZipExtract.cpp) ---
    int UnZip();         // answers the number of entries extracted
    int UnZipSelected(); // takes the entries whose Selected is on, and clears their flag
    // True when the archive holds at least one entry and every entry decodes with its CRC.
    // Nothing is written; reading failures leave it as exceptions.
    bool CheckArchive();
    // What CheckArchive checks before it decodes anything: at least one entry, a directory that the
    // end record describes, every local header where the directory says and no entry overlapping
    // another or the directory. Reading failures leave it as exceptions.
    bool CheckArchiveLayout();
    // The test of CheckArchive, going on past an entry that fails: SkippedEntries then holds each
    // one that did not pass, Unsupported (encrypted, or a method without decoder) or Damaged (its
    // data, whatever the decoder raised over it). The layout is not judged here (CheckArchiveLayout).
    // Answers the number of entries that passed; the user's stop leaves it as EUserCanceled.
    int TestEveryEntry();
    bool FileIsOK(int index); // the same test for one entry, cached in the entry's FileIsOK byte
    void ResetFileIsOK(int index);
    // Extracts entry `index` (every chosen entry when -1) into `buffer`; with test mode on (CheckArchive)
    // nothing is stored. Answers the number of entries that passed.
    int UnZipToBufferByIndex(std::vector<uint8_t>& buffer, int index);

    int HandleMessage(int messageId, const std::string& msg1, const std::string& msg2, int flags);
    void CancelTheOperation();
    void PauseTheOperation();
    void RestartTheOperation();

protected:
    class TOperationFrame;

    // The entry at an index of the view; raises the index error.
    TZipHeaderInfo& EntryAt(int index) const;
    [[noreturn]] void IndexError(int index) const;

    // Opens ZipName when no archive stream is open and reads the directory when none is read or
    // the archive file's date changed.
    void OpenArchive();
    void CloseArchive();       // closes the stream unless KeepZipOpen is on
    void CloseArchiveStream(); // closes it in every case
    // Reads the directory of the open archive; an archive it finds unsound is forgotten (ClearZip).
    void ReadDirectory();
    void FreeDirectory(); // the directory's entries and view
    // Pumps messages, honours cancel (EUserCanceled) and pause requests; nothing when
    // DoProcessMessages is off. `pauseToo` off gives only the cancel part.
    void CheckCancelAndPause(bool pauseToo = true);
    // Last-write time of the open archive as a DOS date-time (as the directory records it).
    uint32_t ArchiveFileDate() const;

    // After anything that may change which entry an index names: a selection may be anywhere.
    void AnySelectedAnywhere()
    {
        FSelectedFrom = 0;
        FSelectedTo = std::numeric_limits<int>::max();
    }

    // What the writer builds on.
    TUnZipOptions& Options() { return FOptions; }
    const TUnZipOptions& Options() const { return FOptions; }
    TLegacyOptions& Legacy() { return FLegacy; }
    const TLegacyOptions& Legacy() const { return FLegacy; }
    TArchiveDirectory& Directory() { return *FDirectory; }
    const TArchiveDirectory& Directory() const { return *FDirectory; }
    bool ArchiveStreamOpen() const { return theZipFile != nullptr; }
    void ClearCancelRequest() { CancelOperation = false; }

private:
    class TRunHost;

    // The extraction calls' one run (TUnZipExtract.cpp): files in the destination, a memory sink,
    // or nothing for a test.
    // With `noteFailures` a test goes on past an entry that fails and notes it (TestEveryEntry).
    int ExtractEntries(TExtractTarget target, bool selection, std::unique_ptr<TExtractSink> sink,
                       bool noteFailures = false);
    int UnZipEntries(bool selection);
    int ExtractIntoMemory(TExtractTarget target, std::unique_ptr<TExtractSink> sink, int index);
    bool TestEntries(int index);
    // Every entry's local header is where its central header says and names the same entry
    // (TZipHeaderInfo::NamesTheSameFile), and no entry overlaps another or the central directory.
    bool CheckEntrySpans(); // the directory's check on the open archive

    // --- settings ---
    TUnZipOptions FOptions;
    TLegacyOptions FLegacy;

    // --- state ---
    bool FBusy = false;
    TOperationMode FOperationMode = omZip;
    int FNumSelected = 0;
    // Indices outside [FSelectedFrom, FSelectedTo] hold no selected entry, so a selection run looks
    // only inside; the whole directory after anything that may change which entry an index names.
    int FSelectedFrom = 0;
    int FSelectedTo = std::numeric_limits<int>::max();
    std::chrono::steady_clock::time_point FLastPassPump{}; // the selection pass pumps at most this often

    const std::unique_ptr<TArchiveDirectory> FDirectory;
    std::unique_ptr<TLFNFileStream> theZipFile;
    std::shared_ptr<platform::TStream> FArchiveStream; // when set: what theZipFile buffers, instead of ZipName
    bool CancelOperation = false;
    bool PauseOperation = false;

    // --- the last extraction run's result ---
    std::vector<TSkippedEntry> FSkipped;
    bool FFoundDamage = false;
};
