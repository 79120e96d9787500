// TArchiveBuilder.h -- one Zip call's work: a new archive written entry by entry (files read once,
// stored or deflated, small files and large ones on the deflate workers), then its central
// directory and end record. It owns everything the writing needs and hands the new directory over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/builder/TArchiveOutput.h"
#include "zip/builder/TBuildHooks.h"
#include "zip/builder/TEntryData.h"
#include "zip/builder/TEntrySource.h"
#include "zip/builder/TSmallFileQueue.h"
#include "zip/builder/TZipOptions.h"

class TEndCentral;
class TSortedZip;
class TZipEntryView;
class TZipHeaderInfo;

class TArchiveBuilder
{
public:
    // The options must outlive the builder; bufferSize is that of the archive and source streams.
    TArchiveBuilder(const TZipOptions& options, uint32_t bufferSize, TBuildHooks hooks);
    ~TArchiveBuilder(); // joins the deflate workers first; never touches the archive's file
    TArchiveBuilder(const TArchiveBuilder&) = delete;
    TArchiveBuilder& operator=(const TArchiveBuilder&) = delete;

    // Writes the new archive zipName with an entry for each item that qualifies, in their order,
    // and answers the number of entries. The file is created exclusively (an existing one is
    // refused, never overwritten); on any failure it is deleted again and the exception goes on.
    // knownEntries (the writer's directory so far) only sizes the lists.
    int BuildArchive(const std::string& zipName, const std::vector<std::string>& items, int knownEntries);
    // Deletes the archive written: what followed its writing failed.
    void DiscardArchive();

    // --- the result, after BuildArchive ---
    const std::string& ArchiveName() const { return FtmpZipName; }
    std::unique_ptr<TSortedZip> TakeEntries(); // the new directory in file order
    const TEndCentral& EndRecord() const { return FOutput.EndRecord(); }
    // The sources of the entries written (all of them, also after a failure: for Dispose).
    const std::vector<std::string>& WrittenSources() const { return FOutput.WrittenSources(); }
    // The files packed under another name than their own (also those of a failed call).
    std::vector<TRenamedFile> TakeRenamed() { return std::move(FRenamed); }
    // The files that could not be packed whole, in their order (also those of a failed call).
    std::vector<TMissedFile> TakeMissed() { return std::move(FMissed); }

private:
    // --- BuildArchive's steps ---
    void CreateArchive(const std::string& zipName);
    void StartDirectory(int capacity);
    // Answers true when the item became an entry (written, or queued and written later).
    bool AddItem(const std::string& item);
    void WriteCentralDirectory();
    void WriteEndRecord();

    // --- one file ---
    bool AddFileToArchive(const std::string& item);
    // The source opened into the working entry and named (false when it is left out).
    bool OpenSourceEntry(const std::string& item, uint64_t& size);
    bool IsPackableFile(const std::string& item, int& attr) const;
    // False when the name is taken and duplicates are not renamed.
    bool NameEntry(const std::string& item);
    // Notes a file that is not in the archive whole (TakeMissed).
    void Miss(const std::string& item, TMissReason reason, int error = 0);
    // The file's size changed while it was read: noted as missed, and the writer's warning.
    void SourceChanged(const std::string& item);
    bool IsDuplicateName(const TZipHeaderInfo& entry) const;
    // Its header, data and final header written.
    void WriteOpenedEntry(const std::string& item, uint64_t size);
    void WriteFirstHeader(TZipHeaderInfo& entry, uint64_t size);
    void WriteEntryData(TZipHeaderInfo& entry);
    void SetFinalValues(TZipHeaderInfo& entry, const std::string& item, uint64_t size, uint64_t dataStart);
    // A folder item: an entry without data, named after the folder's last part with a final '/'.
    bool AddFolderToArchive(const std::string& item);
    // The working entry, written, joins the names and the new directory.
    void AddToDirectory();
    bool Stored(const TZipHeaderInfo& entry) const;
    // A small opened source is read whole here and deflated by a worker; its entry waits in the
    // queue and is written in its turn. False when the file is no small one or no worker can be had.
    bool QueueSmallFile(const std::string& item, uint64_t size);

    const TZipOptions& FOptions;
    const uint32_t FBufferSize;
    const TBuildHooks FHooks;

    std::string FtmpZipName;
    bool FCreated = false;                         // FtmpZipName is ours to delete on failure
    std::unique_ptr<TZipEntryView> Ftmpfiles;      // names written so far, ByName
    std::unique_ptr<TZipHeaderInfo> Ftmpfile_info; // the entry being written
    TEntrySource FSource;                          // its source file
    std::vector<TRenamedFile> FRenamed;
    std::vector<TMissedFile> FMissed;
    TArchiveOutput FOutput; // the archive being written and the deflate workers
    TEntryData FData;
    TSmallFileQueue FQueue;
};
