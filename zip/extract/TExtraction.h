// TExtraction.h -- one extraction run: the entries it takes, the files it makes for them, the
// workers that decode the large ones, and the rules by which a finished file gets its name.
#pragma once

#include "zip/extract/TExtractOptions.h"
#include "zip/extract/TExtractRun.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class TExtractPool;
class TLFNFileStream;
class TZipHeaderInfo;

namespace platform {
class TDirectoryHandle;
} // namespace platform

// What the archive reader lends a run. Every call comes from the calling thread.
class TExtractionHost
{
public:
    virtual ~TExtractionHost() = default;
    virtual TLFNFileStream& Archive() = 0; // open, positioned anywhere
    virtual int Count() const = 0;
    virtual TZipHeaderInfo& EntryAt(int index) const = 0; // the entry at an index of the view
    virtual std::unique_ptr<TZipHeaderInfo> NewEntry() const = 0;
    // Pumps messages, honours cancel (EUserCanceled) and, with `pauseToo`, pause requests.
    virtual void CheckCancelAndPause(bool pauseToo) = 0;
    virtual int HandleMessage(int id, const std::string& text, const std::string& caption, int flags) = 0;
};

// The caller's hooks, as the reader publishes them (any may be empty); see TUnZip.
struct TExtractionHooks
{
    const std::function<std::string(int index, const std::string& name, int attempt)>& OnNameTaken;
    const std::function<void(int index)>& OnEntryStart;
    const std::function<void(int index, const std::string& name)>& OnFilePlaced;
    const std::function<void(const std::string& name, uint64_t bytes)>& OnProgress;
};

// One UnZip, UnZipSelected, CheckArchive or UnZipToBufferByIndex call, made by the call and gone
// when it ends. Every entry takes the same road: its work file opened, decoded once (by the
// calling thread, or by a worker for a large file of a run to files), judged once and finished
// once, in the reader's order. Names, questions, messages and exceptions stay on the calling thread.
class TExtraction
{
public:
    TExtraction(TExtractionHost& host, const TExtractionHooks& hooks, const TExtractOptions& options,
                TExtractTarget target, bool selection, std::unique_ptr<TExtractSink> memorySink);
    // After an exception: what the workers made gets no name, and they are joined.
    ~TExtraction();
    TExtraction(const TExtraction&) = delete;
    TExtraction& operator=(const TExtraction&) = delete;

    // A test that goes on past an entry that fails and notes it among the skipped: Unsupported
    // (encrypted, or a method without decoder) or Damaged (whatever was raised over its data).
    void SetNoteFailures(bool on) { FNoteFailures = on; }

    // The selection pass over the entries from..to: marks those the run takes (MatchFlag) and
    // answers how many; a selection run clears the selection it takes. It pumps messages at most
    // every few milliseconds since `lastPump`, so that runs of one entry each stay linear.
    struct TChoice
    {
        int Chosen = 0;
        int StillSelectedFrom = 0; // the range where selected entries are left (empty: From > To)
        int StillSelectedTo = -1;
    };
    TChoice Choose(int from, int to, std::chrono::steady_clock::time_point& lastPump);
    // Extracts the marked entries from..to in the reader's order; answers the number extracted.
    int Extract(int from, int to);

    // The chosen entries not written, and why; and whether an entry failed its check with
    // CheckEveryEntry, which stops the run.
    std::vector<TSkippedEntry> TakeSkipped() { return std::move(FSkipped); }
    bool Damaged() const { return FDamaged; }

    // The verdict on an entry: decoded without overrun, its CRC and exactly its declared size.
    static bool Passed(const TZipHeaderInfo& entry, bool decoded, uint32_t crc, uint64_t written);

private:
    struct TWorkFile;
    struct TEntryJob;
    struct TFileLook
    {
        time_t Time;
        unsigned Mode;
    };

    // A run to files without a folder from the options opens DestDir, made first when missing.
    void OpenDestination();
    bool ChooseEntry(TZipHeaderInfo& entry) const;
    void ExtractEntry(int index);
    // The entry's copy, its local header read and where its data starts.
    std::unique_ptr<TEntryJob> StartJob(int index);
    // False (the entry skipped) when the entry gets no file: declined, or none can be made.
    bool OpenWorkFile(TEntryJob& job);
    // With CheckEveryEntry an entry that gets no file is still decoded into nothing and judged.
    void CheckOnly(std::unique_ptr<TEntryJob> job);
    // The entry decoded by the calling thread, or handed to the workers when it is large.
    void Decode(std::unique_ptr<TEntryJob> job);
    bool StartPool();
    void FeedWorkers(TEntryJob& job);
    // The one decoding of an entry, on either thread: its findings go into the job.
    static void DecodeInto(TEntryJob& job, TExtractRun& decoder, TExtractSource& source, TExtractSink& sink);
    // The job's findings judged and the entry finished: the one verdict of the run.
    void Finish(TEntryJob& job);
    // Finishes the entries out, oldest first, waiting for the oldest while more than `atMost` are
    // out; stops at a damaged entry when every entry must pass.
    void FinishPending(size_t atMost);
    void DropPending() noexcept;
    void SkipEntry(const TEntryJob& job, TSkipReason reason);
    TFileLook FileLook(const TZipHeaderInfo& entry);
    static bool SealFile(const TFileLook& look, TWorkFile& work);
    // Gives the sealed file its name; false (the entry skipped) when it could not be placed.
    bool PlaceFile(TEntryJob& job);
    // Tells OnFilePlaced the name an entry's file got.
    void FilePlaced(const TEntryJob& job, const std::string& name) const;
    void DropWorkFile(TWorkFile& work) const;
    // The overwrite decision for a name that is taken in the destination folder; `why` tells a no.
    bool ReplaceExisting(const TZipHeaderInfo& entry, int index, const std::string& name, TSkipReason& why);
    // Moves the finished work file to its name (the next one OnNameTaken gives when it is taken);
    // `name` becomes the name it got, `replace` whether it replaced what was there.
    bool CommitFile(const TEntryJob& job, const std::string& workName, std::string& name, bool& replace,
                    TSkipReason& why);
    // zlib's verdict on a deflated entry that failed its check: its exceptions end the run.
    void RecheckDeflatedWithZlib(const TEntryJob& job);
    std::function<void(size_t)> ProgressOf(const TZipHeaderInfo& entry) const;

    TExtractionHost& FHost;
    const TExtractionHooks FHooks;
    const TExtractOptions& FOptions;
    const TExtractTarget FTarget;
    const bool FSelection; // the selected entries (their flags are cleared), else DoAll or FilesList
    const std::unique_ptr<TExtractSink> FMemorySink; // where a memory or test run's bytes go
    TNullSink FNothing;
    TExtractRun FDecoder;                                                             // the calling thread's
    std::vector<std::tuple<int, std::string, std::string, int>>* FMessages = nullptr; // its messages go here
    std::shared_ptr<platform::TDirectoryHandle> FFolder;                              // a run to files: its destination
    const unsigned FUmask; // read once a run, not once a file
    bool FDamaged = false;
    bool FNoteFailures = false;
    // A run to files with more than one thread: the workers, started with the first entry large
    // enough for them; the entries out, oldest first, each waiting for its name, and those names.
    unsigned FThreads = 1;
    std::unique_ptr<TExtractPool> FPool;
    std::deque<std::unique_ptr<TEntryJob>> FPending;
    std::unordered_multiset<std::string> FPendingNames;
    // The last file time converted, so that the time zone is read once and not once a file.
    bool FHaveTime = false;
    uint32_t FTimeDos = 0;
    time_t FTimeUnix = -1;
    int FExtracted = 0;
    std::vector<TSkippedEntry> FSkipped;
};
