// TZip.h -- the archive writer: packs the files of FilesList into a new archive named ZipName, and
// renames entries of the directory in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/io/TSearchMask.h"
#include "zip/reader/TUnZip.h"

enum TZipAction {
    zaUpdate,
    zaReplace,
    zaFreshen,
};

class TZipWork;
class TDeflatePool;
struct TExpandSettings;

class TZip : public TUnZip
{
public:
    // The source open mode: read access, sharing not denied.
    static constexpr unsigned DefaultFileOpenMode = 0x40;
    // Deflate moves data in pieces of this size, storing in pieces of StoreBufferSize.
    static constexpr size_t DeflateBufferSize = 65535;
    static constexpr size_t StoreBufferSize = 32768;

    // A file of at least Threshold bytes is deflated by Threads worker threads in blocks of BlockSize
    // bytes (at least 32 KiB), which together form one ordinary deflate stream. Threads 1 gives one
    // stream for every file, as do PackLevel 0 and smaller files.
    // The sizes are measured on the 1 GiB benchmark file: 512 KiB blocks deflate some 1.5 x faster than
    // 128 KiB ones with 15 threads, and two blocks are already faster than one stream.
    struct TParallelDeflate
    {
        unsigned Threads = 1;
        size_t BlockSize = 512 * 1024;
        uint64_t Threshold = 1024 * 1024;
    };
    static constexpr unsigned MaxDeflateThreads = 32;
    // The machine's cores, at most MaxDeflateThreads, and no more than the number in LARKOT_THREADS.
    static TParallelDeflate DefaultParallelDeflate();

    // The writer's settings, as its properties set them.
    struct TZipOptions
    {
        int PackLevel = 6;
        std::vector<std::string> NoCompressList;
        std::vector<std::string> ExcludeList;
        bool Recurse = false;
        bool AddDirEntriesOnRecurse = false;
        TSearchMask SearchMask;
        bool SkipIfArchiveBitNotSet = false;
        bool Dispose = false;
        bool PrivateArchive = false;
        bool RenameDuplicates = false;
        TZipAction ZipAction = zaUpdate;
        unsigned FileOpenMode = DefaultFileOpenMode;
        TParallelDeflate ParallelDeflate = DefaultParallelDeflate();
    };

    TZip();
    ~TZip() override; // never writes to the archive
    TZip(const TZip&) = delete;
    TZip& operator=(const TZip&) = delete;

    // Only the very same name keeps the directory read so far (Linux tells a.zip from A.zip).
    void SetZipName(const std::string& name) override;
    TMultiMode GetMultiMode() const override;
    void SetMultiMode(TMultiMode mode) override;
    bool GetCheckDiskLabels() const override;
    void SetCheckDiskLabels(bool on) override;
    const TMultiZipInfo& MultiZipInfo() const { return Legacy().MultiZipInfo; }

    // --- settings ---
    int PackLevel() const { return FZipOptions.PackLevel; }
    void SetPackLevel(int level) { FZipOptions.PackLevel = level; }
    std::vector<std::string>& NoCompressList() { return FZipOptions.NoCompressList; }
    std::vector<std::string>& ExcludeList() { return FZipOptions.ExcludeList; }
    bool Recurse() const { return FZipOptions.Recurse; }
    void SetRecurse(bool on) { FZipOptions.Recurse = on; }
    bool StorePaths() const { return Legacy().StorePaths; }
    void SetStorePaths(bool on) { Legacy().StorePaths = on; }
    bool RelativePaths() const { return Legacy().RelativePaths; }
    void SetRelativePaths(bool on) { Legacy().RelativePaths = on; }
    bool StoreVolumes() const { return Legacy().StoreVolumes; }
    void SetStoreVolumes(bool on) { Legacy().StoreVolumes = on; }
    bool AddDirEntriesOnRecurse() const { return FZipOptions.AddDirEntriesOnRecurse; }
    void SetAddDirEntriesOnRecurse(bool on) { FZipOptions.AddDirEntriesOnRecurse = on; }
    bool IncludeHiddenFiles() const { return FZipOptions.SearchMask.IncludeHiddenFiles(); }
    void SetIncludeHiddenFiles(bool on) { FZipOptions.SearchMask.SetIncludeHiddenFiles(on); }
    bool IncludeSysFiles() const { return FZipOptions.SearchMask.IncludeSysFiles(); }
    void SetIncludeSysFiles(bool on) { FZipOptions.SearchMask.SetIncludeSysFiles(on); }
    bool IncludeReadOnlyFiles() const { return FZipOptions.SearchMask.IncludeReadOnlyFiles(); }
    void SetIncludeReadOnlyFiles(bool on) { FZipOptions.SearchMask.SetIncludeReadOnlyFiles(on); }
    bool IncludeArchiveFiles() const { return FZipOptions.SearchMask.IncludeArchiveFiles(); }
    void SetIncludeArchiveFiles(bool on) { FZipOptions.SearchMask.SetIncludeArchiveFiles(on); }
    uint32_t SearchAttribute() const { return FZipOptions.SearchMask.Value(); }
    bool SkipIfArchiveBitNotSet() const { return FZipOptions.SkipIfArchiveBitNotSet; }
    void SetSkipIfArchiveBitNotSet(bool on) { FZipOptions.SkipIfArchiveBitNotSet = on; }
    bool ResetArchiveBitOnZip() const { return Legacy().ResetArchiveBitOnZip; }
    void SetResetArchiveBitOnZip(bool on) { Legacy().ResetArchiveBitOnZip = on; }
    bool Dispose() const { return FZipOptions.Dispose; }
    void SetDispose(bool on) { FZipOptions.Dispose = on; }
    // The new archive is created with mode 0600 instead of 0666 less the umask (it holds plaintext).
    void SetPrivateArchive(bool on) { FZipOptions.PrivateArchive = on; }
    // A file whose entry name equals an earlier entry's (ignoring case) is packed under the next
    // free name stem_2.ext, stem_3.ext ... instead of being left out; RenamedFiles tells which.
    void SetRenameDuplicates(bool on) { FZipOptions.RenameDuplicates = on; }
    struct TRenamedFile
    {
        std::string Source; // the file as FilesList named it
        std::string Name;   // its entry name in the archive
    };
    // The files the last Zip packed under another name than their own (SetRenameDuplicates).
    const std::vector<TRenamedFile>& RenamedFiles() const { return FRenamed; }
    TZipAction ZipAction() const { return FZipOptions.ZipAction; }
    void SetZipAction(TZipAction action) { FZipOptions.ZipAction = action; }
    const std::string& TempPath() const { return Legacy().TempPath; }
    void SetTempPath(const std::string& path) { Legacy().TempPath = path; }
    unsigned FileOpenMode() const { return FZipOptions.FileOpenMode; }
    void SetFileOpenMode(unsigned mode) { FZipOptions.FileOpenMode = mode; }
    const TParallelDeflate& ParallelDeflate() const { return FZipOptions.ParallelDeflate; }
    void SetParallelDeflate(const TParallelDeflate& settings) { FZipOptions.ParallelDeflate = settings; }
    TEncryptionStrength EncryptStrength() const { return Legacy().EncryptStrength; }
    void SetEncryptStrength(TEncryptionStrength strength) { Legacy().EncryptStrength = strength; }

    // Packs every file of FilesList into a new archive named ZipName and answers the number of
    // entries written. On return the archive is complete and closed, and it is the writer's
    // directory. On any failure no file named ZipName is left behind (unless one existed before:
    // an existing archive is refused, not updated). FilesList is empty afterwards either way.
    int Zip();
    // Expands FilesList in place (files, folders, patterns); Zip runs it itself.
    void ExpandFilesList(int& numFiles, uint64_t& totalBytes);

    // --- entry renaming, in memory only; nothing writes a rename back to the archive ---
    void SetFilename(int index, const std::string& value);
    void SetPathname(int index, const std::string& value);
    bool IsModified() const;

protected:
    int BuildArchive();
    // Answers true when the item became an entry (the working entry then goes to the new
    // directory), false when it was left out.
    bool AddFileToArchive(const std::string& item);
    // The two halves of AddFileToArchive: the source opened into the working entry and checked
    // (false when it is left out), then its header, data and final header written.
    bool OpenSourceEntry(const std::string& item, uint64_t& size);
    void WriteOpenedEntry(const std::string& item, uint64_t size);
    // With deflate workers: a small opened source is read whole here and deflated by a worker; its
    // entry waits in the queue and is written in its turn. False when the file is no small one
    // (then nothing was read) or no worker can be had.
    bool QueueSmallFile(const std::string& item, uint64_t size);
    // Writes the queued entries in their order, all of them or only while more than `keep` wait
    // or their bytes exceed the queue's bound.
    void WriteQueuedFiles(size_t keep = 0);
    // The pool of deflate workers, started when first wanted; nullptr with one thread or when no
    // thread can be had.
    TDeflatePool* DeflateWorkers();
    void WriteQueuedEntry();
    void FinishEntryHeader(TZipHeaderInfo& entry, const std::string& item, uint64_t headerStart, uint64_t dataStart);
    bool AddFolderToArchive(const std::string& item);
    // Both answer the bytes written to the archive; bytesRead receives the source bytes taken.
    uint64_t DeflateEntryData(uint64_t& bytesRead);
    uint64_t DeflateEntryDataParallel(uint64_t& bytesRead);
    uint64_t StoreEntryData(uint64_t& bytesRead);
    // Reads up to count source bytes, carrying the CRC; a read error counts as the end of the file.
    size_t ReadSourceData(uint8_t* buffer, size_t count);
    // Raises ENotEnoughRoom when the archive takes fewer bytes, then runs the cancel-and-pause check.
    void WriteArchiveData(const uint8_t* buffer, size_t count);

private:
    TExpandSettings ExpandSettings() const;
    bool IsDuplicateName(const TZipHeaderInfo& entry) const;
    void SizeWarning(const std::string& path);
    void AdoptWrittenDirectory();

    TZipOptions FZipOptions;
    std::vector<TRenamedFile> FRenamed; // the last Zip's

    std::unique_ptr<TZipWork> FWork; // exists only while Zip runs
};
