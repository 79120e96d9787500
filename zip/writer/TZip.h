// TZip.h -- the archive writer: packs the files of FilesList into a new archive named ZipName, and
// renames entries of the directory in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zip/builder/TZipOptions.h"
#include "zip/reader/TUnZip.h"

class TArchiveBuilder;
struct TBuildHooks;
struct TExpandSettings;

// The facade over the archive builder (zip/builder): the settings as properties, one Zip call
// building a new archive, and the directory it wrote kept as the reader's.
class TZip : public TUnZip
{
public:
    static constexpr unsigned DefaultFileOpenMode = ::DefaultFileOpenMode;
    static constexpr size_t DeflateBufferSize = ::DeflateBufferSize;
    static constexpr size_t StoreBufferSize = ::StoreBufferSize;
    using TParallelDeflate = ::TParallelDeflate;
    static constexpr unsigned MaxDeflateThreads = ::MaxDeflateThreads;
    static TParallelDeflate DefaultParallelDeflate() { return ::DefaultParallelDeflate(); }
    // The writer's settings, as its properties set them.
    using TZipOptions = ::TZipOptions;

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
    using TRenamedFile = ::TRenamedFile;
    // The files the last Zip packed under another name than their own (SetRenameDuplicates).
    const std::vector<TRenamedFile>& RenamedFiles() const { return FRenamed; }
    using TMissedFile = ::TMissedFile;
    // The files the last Zip was given (or its searches found) and did not pack whole, in their
    // order: missing, no file, unreadable, or changed while read. Filters that leave a file out
    // on purpose (the exclude list, the archive bit, freshening) put nothing here.
    const std::vector<TMissedFile>& MissedFiles() const { return FMissed; }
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
    // Told, while Zip writes, how much of the archive's beginning is final: those bytes are in the
    // file and nothing later in the call changes them, so a reader may take them as they come.
    // Called on the thread that runs Zip.
    std::function<void(uint64_t bytes)> OnSettled;
    // Expands FilesList in place (files, folders, patterns); Zip runs it itself.
    void ExpandFilesList(int& numFiles, uint64_t& totalBytes);

    // --- entry renaming, in memory only; nothing writes a rename back to the archive ---
    void SetFilename(int index, const std::string& value);
    void SetPathname(int index, const std::string& value);
    bool IsModified() const;

protected:
    // The new archive written by a builder of its own and adopted as the directory.
    int BuildArchive();

private:
    TBuildHooks BuildHooks();
    TExpandSettings ExpandSettings() const;
    void SizeWarning(const std::string& path);
    void AdoptWrittenDirectory(TArchiveBuilder& builder);
    void DisposeSources(const TArchiveBuilder& builder);

    TZipOptions FZipOptions;
    std::vector<TRenamedFile> FRenamed; // the last Zip's
    std::vector<TMissedFile> FMissed;   // the last Zip's: the expansion's, then the builder's
};
