// TUnZipExtract.cpp -- the extractor: chooses the entries of a run, names and creates each output file,
// decodes the entry into it, checks the CRC and gives the file the entry's date and attributes; the same
// run in test mode is CheckArchive.
#include "zip/reader/TUnZip.h"

#include "platform/CreatedFiles.h"
#include "platform/DirectoryHandle.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/NewFile.h"
#include "platform/ShownText.h"
#include "platform/UserInterface.h"
#include "platform/WorkFileNames.h"
#include "zip/directory/TArchiveDirectory.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/io/WildcardMatch.h"
#include "zip/reader/CompressionMethods.h"
#include "zip/reader/ModernDecoders.h"
#include "zip/reader/ScopeExit.h"
#include "zip/reader/TExtractPool.h"
#include "zip/reader/TExtractRun.h"
#include "zip/reader/TOperationFrame.h"
#include "zip/records/ByteCodec.h"
#include "zip/records/DosDateTime.h"
#include "zip/records/TSortedZip.h"
#include "zip/records/TZipHeaderInfo.h"
#include "zip/records/ZipExceptions.h"
#include "zip/records/ZipRecords.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <unordered_set>

using platform::soBeginning;

namespace {

constexpr std::chrono::milliseconds PassPumpInterval{5};

// The workers' share of the memory: the compressed bytes read for them and not yet decoded, in
// pieces of at most PieceSize, and the files they work on at a time (each an open descriptor).
constexpr size_t MaxBytesInFlight = 24 << 20;
constexpr size_t PieceSize = 256 << 10;
constexpr size_t FilesPerThread = 8;
// Entries smaller than this are decoded by the calling thread: their cost is the file system's.
constexpr uint64_t MinWorkerBytes = 64 << 10;

// The entry's compressed bytes, read from the archive; the cancel-and-pause check runs once per chunk.
class TArchiveSource : public TExtractSource
{
public:
    TArchiveSource(platform::TStream& archive, std::function<void()> check,
                   std::function<void(size_t)> progress = nullptr)
        : FArchive(archive), FCheck(std::move(check)), FProgress(std::move(progress))
    {
    }
    size_t Read(uint8_t* into, size_t count) override
    {
        FCheck();
        const size_t n = FArchive.Read(into, count);
        if (FProgress && n > 0) {
            FProgress(n);
        }
        return n;
    }

private:
    platform::TStream& FArchive;
    std::function<void()> FCheck;
    std::function<void(size_t)> FProgress;
};

// The decoded bytes go to a file, a memory buffer or nowhere (the run refuses bytes beyond the declared size).
// Straight to the file's descriptor: the run hands out 32 KiB pieces, or the whole of a small file.
class TFileSink : public TExtractSink
{
public:
    explicit TFileSink(int file) : FFile(file) {}
    void Write(const uint8_t* data, size_t count) override
    {
        if (!platform::WriteAll(FFile, std::string_view(reinterpret_cast<const char*>(data), count))) {
            throw ECantWriteUCF(ztCantWriteUCF, errno); // the system's reason travels with it
        }
    }

private:
    int FFile;
};

class TBufferSink : public TExtractSink
{
public:
    explicit TBufferSink(std::vector<uint8_t>& buffer) : FBuffer(buffer) {}
    void Write(const uint8_t* data, size_t count) override { FBuffer.insert(FBuffer.end(), data, data + count); }

private:
    std::vector<uint8_t>& FBuffer;
};

// A bare name that may not become a file: it would name the destination or its parent.
bool IsUnsafeBareName(const std::string& name)
{
    return name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos;
}

uint64_t AddCapped(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

constexpr int UnixHost = 3;
// The file type in the high half of a Unix host's external attributes, as Unix's st_mode holds it.
constexpr uint32_t UnixTypeMask = 0170000;
constexpr uint32_t UnixDirectory = 0040000;
constexpr uint32_t UnixSymbolicLink = 0120000;
// A guard only: OnNameTaken ends the search itself with an empty answer.
constexpr int MaxCommitAttempts = 1000;

// The permission bits an extracted file gets, always less the umask (as tar and bsdtar do for
// an ordinary user, so that an entry marked 0666 or 0777 never comes out writable for others
// against the user's wish): those of an entry made on a Unix host that carries them, without
// setuid, setgid and sticky; otherwise 0666, without write permission for an entry marked
// read-only when attributes are kept.
unsigned FinalFileMode(const TZipHeaderInfo& entry, bool retainAttributes, unsigned mask)
{
    const uint32_t unixMode = entry.external_file_attributes() >> 16;
    const uint32_t type = unixMode & UnixTypeMask;
    if ((entry.version_made_by() >> 8) == UnixHost && (unixMode & 0777) != 0 && type != UnixDirectory &&
        type != UnixSymbolicLink) {
        return unixMode & 0777 & ~mask;
    }
    unsigned mode = 0666 & ~mask;
    if (retainAttributes && (entry.external_file_attributes() & platform::faReadOnly)) {
        mode &= ~0222u;
    }
    return mode;
}

} // namespace

// One extraction run, built by the call that starts it and gone when it ends.
struct TUnZip::TExtraction
{
    TExtraction(TExtractTarget target, bool selection, std::unique_ptr<TExtractSink> memorySink,
                std::unique_ptr<TZipHeaderInfo> entry)
        : Target(target), Selection(selection), MemorySink(std::move(memorySink)), Entry(std::move(entry))
    {
    }
    // Where the bytes of an entry that is only checked go: a memory run's sink, else nowhere.
    TExtractSink& CheckSink() { return MemorySink ? *MemorySink : Nothing; }
    bool ToFiles() const { return Target == TExtractTarget::Files; }

    const TExtractTarget Target;
    const bool Selection; // the selected entries (their flags are cleared), else DoAll or FilesList
    const std::unique_ptr<TExtractSink> MemorySink; // where a memory or test run's bytes go
    std::unique_ptr<TZipHeaderInfo> Entry;          // a copy of the entry being extracted
    int Index = -1;                                 // that entry's index
    TNullSink Nothing;
    TExtractRun Decoder;
    bool Damaged = false;      // an entry failed its check with CheckEveryEntry on: the run stops
    bool NoteFailures = false; // a test that goes on past a failing entry and notes it (TestEveryEntry)
    // A run to files with more than one thread: the entries decoded by workers, oldest first,
    // each waiting for its name; and the bare names they will take.
    unsigned Threads = 1;
    std::unique_ptr<TExtractPool> Pool;
    std::deque<std::unique_ptr<TPendingFile>> Pending;
    std::unordered_multiset<std::string> PendingNames;
    // The calling thread's decoder for the small files of such a run, and what it would show.
    std::unique_ptr<TExtractRun> InlineDecoder;
    std::vector<std::tuple<int, std::string, std::string, int>> InlineMessages;
    // The last file time converted, so that the time zone is read once and not once a file.
    bool HaveTime = false;
    uint32_t TimeDos = 0;
    time_t TimeUnix = -1;
    std::shared_ptr<platform::TDirectoryHandle> Folder; // a run to files: its destination
    const unsigned Umask = platform::ProcessUmask();    // read once a run, not once a file
    int Extracted = 0;
    std::vector<TSkippedEntry> Skipped;
};

int TUnZip::UnZip() { return UnZipEntries(false); }

int TUnZip::UnZipSelected() { return UnZipEntries(true); }

int TUnZip::UnZipEntries(bool selection)
{
    TOperationFrame frame(*this);
    CancelOperation = false;
    TScopeExit close([&] {
        CloseArchive();
        CancelOperation = false;
    });
    ReadZip();
    OpenArchive(); // raises EIncompleteZip for an archive that ReadZip let pass without a directory
    TExtraction run(TExtractTarget::Files, selection, nullptr, CreateEntryRecord());
    return ExtractEntries(run);
}

bool TUnZip::CheckArchive()
{
    const bool oldDoAll = FOptions.DoAll;
    FOptions.DoAll = true;
    TScopeExit restore([&] { FOptions.DoAll = oldDoAll; });
    return TestEntries(-1);
}

int TUnZip::TestEveryEntry()
{
    TOperationFrame frame(*this);
    TScopeExit restore([&] {
        CloseArchive();
        CancelOperation = false;
    });
    OpenArchive();
    FOptions.FilesList.clear();
    const bool oldDoAll = FOptions.DoAll;
    const bool oldRecreateDirs = FOptions.RecreateDirs;
    const std::string oldDestDir = FOptions.DestDir;
    FOptions.DoAll = true;
    FOptions.RecreateDirs = true;
    FOptions.DestDir.clear();
    TScopeExit putBack([&] {
        FOptions.DoAll = oldDoAll;
        FOptions.RecreateDirs = oldRecreateDirs;
        SetDestDir(oldDestDir);
    });
    TExtraction run(TExtractTarget::Test, false, std::make_unique<TNullSink>(), CreateEntryRecord());
    run.NoteFailures = true;
    return ExtractEntries(run);
}

bool TUnZip::CheckArchiveLayout()
{
    TOperationFrame frame(*this);
    TScopeExit close([&] {
        CloseArchive();
        CancelOperation = false;
    });
    OpenArchive();
    return Count() > 0 && !FDirectory->DirectoryFault() && CheckEntrySpans();
}

bool TUnZip::TestEntries(int index)
{
    const bool oldRecreateDirs = FOptions.RecreateDirs;
    const std::string oldDestDir = FOptions.DestDir;
    FOptions.RecreateDirs = true;
    FOptions.DestDir.clear();
    TScopeExit restore([&] {
        FOptions.RecreateDirs = oldRecreateDirs;
        SetDestDir(oldDestDir);
    });
    const int n = ExtractIntoMemory(TExtractTarget::Test, std::make_unique<TNullSink>(), index);
    if (index < 0) {
        return n > 0 && n >= Count();
    }
    return n == 1;
}

bool TUnZip::FileIsOK(int index)
{
    TZipHeaderInfo& entry = EntryAt(index);
    if (entry.FileIsOK() == 0) {
        entry.SetFileIsOK(2); // under test
        const bool oldDoAll = FOptions.DoAll;
        FOptions.DoAll = false;
        TScopeExit restore([&] { FOptions.DoAll = oldDoAll; });
        if (TestEntries(index)) {
            EntryAt(index).SetFileIsOK(1);
        }
    }
    return EntryAt(index).FileIsOK() == 1;
}

void TUnZip::ResetFileIsOK(int index) { EntryAt(index).SetFileIsOK(0); }

int TUnZip::UnZipToBufferByIndex(std::vector<uint8_t>& buffer, int index)
{
    return ExtractIntoMemory(TExtractTarget::Memory, std::make_unique<TBufferSink>(buffer), index);
}

int TUnZip::ExtractIntoMemory(TExtractTarget target, std::unique_ptr<TExtractSink> sink, int index)
{
    TOperationFrame frame(*this);
    TScopeExit restore([&] {
        CloseArchive();
        CancelOperation = false;
    });
    OpenArchive();
    FOptions.FilesList.clear();
    // One entry is tested alone: the user's selection is put aside and given back afterwards, so that
    // neither the other selected entries nor NumSelected are touched.
    std::vector<bool> userSelection;
    const TZipEntryView& view = Directory().View();
    if (index >= 0) {
        EntryAt(index); // the index error
        for (int i = 0; i < view.Count(); ++i) {
            userSelection.push_back(view.Items(i)->Selected());
            view.Items(i)->SetSelected(i == index);
        }
        AnySelectedAnywhere();
    }
    TScopeExit putBack([&] {
        for (int i = 0; i < view.Count() && i < static_cast<int>(userSelection.size()); ++i) {
            view.Items(i)->SetSelected(userSelection[static_cast<size_t>(i)]);
        }
        if (!userSelection.empty()) {
            AnySelectedAnywhere();
        }
    });
    // An archive whose entries overlap each other or the central directory is a zip bomb (or damaged),
    // and one whose directory the end record does not describe, or whose local headers are not where
    // the directory says, has lost entries; one whose local header names another entry than its
    // central header is damaged: the whole test fails before anything is decoded.
    if (target == TExtractTarget::Test && index < 0 && (Directory().DirectoryFault() || !CheckEntrySpans())) {
        return 0;
    }
    TExtraction run(target, !FOptions.DoAll, std::move(sink), CreateEntryRecord());
    return ExtractEntries(run);
}

int TUnZip::ExtractEntries(TExtraction& run)
{
    TOperationFrame frame(*this, omUnZip);
    CancelOperation = false;
    frame.KeepArchiveOpen();
    run.Decoder.SetMessageHandler([this](int id, const std::string& text, const std::string& caption, int flags) {
        return HandleMessage(id, text, caption, flags);
    });
    FSkipped.clear();
    FFoundDamage = false;
    TScopeExit restore([&] {
        DropPending(run); // after an exception: what the workers made gets no name
        run.Pool.reset();
        FSkipped = std::move(run.Skipped);
        FFoundDamage = run.Damaged;
        FOptions.FilesList.clear();
    });

    OpenDestination(run);
    // A selection run looks only where selected entries can be.
    const bool selectionOnly = run.Selection && !FOptions.DoAll;
    const int from = selectionOnly ? std::max(FSelectedFrom, 0) : 0;
    const int to = selectionOnly ? std::min(FSelectedTo, Count() - 1) : Count() - 1;
    if (ChooseEntries(run, from, to) > 0) {
        ExtractChosen(run, from, to);
    }
    return run.Extracted;
}

void TUnZip::OpenDestination(TExtraction& run)
{
    run.Folder = FOptions.DestFolder;
    if (!run.Folder && run.ToFiles()) {
        if (!FOptions.DestDir.empty() && !platform::DirectoryExists(FOptions.DestDir)) {
            platform::ForceDirectories(FOptions.DestDir);
        }
        try {
            run.Folder = std::make_shared<platform::TDirectoryHandle>(FOptions.DestDir);
        } catch (const platform::EFOpenError&) {
            // shows as output files that cannot be created
        }
    }
}

int TUnZip::ChooseEntries(const TExtraction& run, int from, int to)
{
    // The pass pumps messages at most every few milliseconds: extracting the entries one by one
    // stays linear in their number.
    int stillSelectedFrom = std::numeric_limits<int>::max();
    int stillSelectedTo = -1;
    int chosen = 0;
    for (int i = from; i <= to; ++i) {
        const auto now = std::chrono::steady_clock::now();
        if (now - FLastPassPump >= PassPumpInterval) {
            FLastPassPump = now;
            CheckCancelAndPause(false);
        }
        TZipHeaderInfo& entry = EntryAt(i);
        if (ChooseEntry(run, entry)) {
            ++chosen;
        }
        if (entry.Selected()) {
            stillSelectedFrom = std::min(stillSelectedFrom, i);
            stillSelectedTo = i;
        }
    }
    if (run.Selection && !FOptions.DoAll) {
        FSelectedFrom = stillSelectedFrom;
        FSelectedTo = stillSelectedTo;
    }
    return chosen;
}

bool TUnZip::ChooseEntry(const TExtraction& run, TZipHeaderInfo& entry) const
{
    entry.SetMatchFlag(FOptions.DoAll);
    if (entry.filename().empty() && !FOptions.RecreateDirs) {
        entry.SetMatchFlag(false);
    } else if (run.Selection) {
        if (entry.Selected()) {
            entry.SetMatchFlag(true);
            entry.SetSelected(false); // directly: NumSelected keeps its value
        }
    } else if (FOptions.DoAll) {
        entry.SetMatchFlag(true);
    } else {
        const std::string name = entry.directory() + entry.filename();
        entry.SetMatchFlag(std::any_of(FOptions.FilesList.begin(), FOptions.FilesList.end(),
                                       [&](const std::string& pattern) { return WildcardMatch(pattern, name); }));
    }
    return entry.MatchFlag();
}

void TUnZip::ExtractChosen(TExtraction& run, int from, int to)
{
    // The workers start with the first entry large enough for them.
    run.Threads = run.ToFiles() && run.Folder ? TExtractPool::DefaultThreads() : 1u;
    for (int i = from; i <= to && i < Count() && !run.Damaged; ++i) {
        if (!FOptions.DoAll && !EntryAt(i).MatchFlag()) {
            continue;
        }
        if (!run.NoteFailures) {
            ExtractEntry(run, i);
            continue;
        }
        try {
            ExtractEntry(run, i);
        } catch (const EUserCanceled&) {
            throw;
        } catch (const platform::Exception&) {
            // what the decoder or the source raised over its data
            run.Skipped.push_back({EntryAt(i).filename(), TSkipReason::Damaged, i});
        }
    }
    FinishPending(run, 0);
}

bool TUnZip::RecheckDeflatedWithZlib(const TExtractEntry& data, int64_t dataStart)
{
    // The entry's data once more, through zlib and into nothing: its exception ends the run as it would
    // have with zlib alone; an overrun of the declared size fails the entry.
    theZipFile->Seek(dataStart, soBeginning);
    TArchiveSource source(*theZipFile, [this] { CheckCancelAndPause(); });
    TNullSink sink;
    TExtractRun run;
    run.StartEntry(data, source, sink);
    try {
        ExpandDeflatedWithZlib(run);
    } catch (const EBiggerThanUncompressed&) {
        return false;
    }
    return true;
}

void TUnZip::SkipEntry(TExtraction& run, TSkipReason reason)
{
    // Not decoded and not counted as extracted; an existing file stays as it was.
    run.Skipped.push_back({run.Entry->filename(), reason, run.Index});
}

bool TUnZip::ReplaceExisting(const TExtraction& run, int index, const std::string& name, TSkipReason& why)
{
    const platform::TDirectoryHandle& folder = *run.Folder;
    const std::optional<platform::TFileStatus> status = folder.Status(name);
    bool replace = FOptions.OverwriteMode == TUZOverwriteMode::Always;
    if (!replace) {
        time_t entryTime = 0;
        time_t fileTime = 0;
        const bool haveTimes =
            status && DosDateTimeToDateTime(ClampDosDateTime(run.Entry->last_mod_file_date_time()), entryTime) &&
            DosDateTimeToDateTime(platform::DosDateTimeFromUnix(status->LastWrite), fileTime);
        switch (FOptions.OverwriteMode) {
        case TUZOverwriteMode::Prompt: {
            const std::string text = ZipText(ztReplaceExistingFile) + platform::ShownName(Filename(index)) + "?";
            // "Nei" is the default: Enter never replaces a file.
            replace = HandleMessage(ztFileExistsAlert, text, ZipText(ztFileExistsAlert),
                                    platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2) ==
                      platform::IDYES;
            break;
        }
        case TUZOverwriteMode::ifNewer:
            replace = haveTimes && entryTime > fileTime;
            break;
        case TUZOverwriteMode::ifOlder:
            replace = haveTimes && entryTime < fileTime;
            break;
        default:
            break;
        }
    }
    why = TSkipReason::Declined;
    if (!replace) {
        return false;
    }
    // A read-only file is not replaced unless ReplaceReadOnly allows it. Tested here rather than
    // left to the file system, which lets root replace anything.
    if (status && status->Kind != platform::TFileKind::SymbolicLink && (status->Permissions & 0200) == 0 &&
        !FOptions.ReplaceReadOnly) {
        why = TSkipReason::NotWritten;
        return false;
    }
    return true;
}

bool TUnZip::CommitFile(const TExtraction& run, int index, const std::string& workName, std::string& name,
                        bool& replace, TSkipReason& why)
{
    const platform::TDirectoryHandle& folder = *run.Folder;
    for (int attempt = 1; attempt <= MaxCommitAttempts; ++attempt) {
        // A plain rename only where the user agreed to replace: it swaps the directory entry, so a
        // link or a file put there by someone else is replaced, never written through.
        if (replace ? folder.Rename(workName, name) : folder.RenameNoReplace(workName, name)) {
            return true;
        }
        why = TSkipReason::NotWritten;
        // Only a replace the user agreed to is a plain rename (never with OnNameTaken), and its
        // failure is final; an exclusive move goes on only when the name was taken.
        if (replace || errno != EEXIST) {
            return false;
        }
        if (!OnNameTaken) {
            if (!ReplaceExisting(run, index, name, why)) {
                return false;
            }
            replace = true;
            continue;
        }
        std::string next = OnNameTaken(index, name, attempt);
        if (next.empty()) {
            why = TSkipReason::NoFreeName;
            return false;
        }
        name = std::move(next);
    }
    return false;
}

// A file is never written into an inode that is already there: it is created new (nameless, or
// under a work name), checked, and only then given its name. A link, or a file put in place by
// someone else at any moment, is replaced as a directory entry and never written through.
struct TUnZip::TWorkFile
{
    TWorkFile() = default;
    TWorkFile(const TWorkFile&) = delete;
    TWorkFile& operator=(const TWorkFile&) = delete;
    ~TWorkFile() { Close(); }
    void Close()
    {
        if (Fd >= 0) {
            platform::CloseFile(Fd);
            Fd = -1;
        }
    }

    int Fd = -1;                // open until the file has its name
    std::string Name;           // the work name; empty once the file has its own name (or none was made)
    bool Replace = false;       // the user agreed to replace what has the entry's name
    bool ModeSet = false;       // created with its final mode (a nameless file)
    platform::TFileStatus Made; // the work file's own device and inode, which it keeps under its name
};

// An entry handed to the workers, from its submission to its name: what the calling thread
// decided for it and what the worker found.
struct TUnZip::TPendingFile
{
    std::unique_ptr<TZipHeaderInfo> Entry;
    int Index = -1;
    std::string Bare;
    std::unique_ptr<TWorkFile> Work;
    TExtractEntry Data;
    int64_t DataStart = 0;
    std::shared_ptr<TExtractJob> Job;
    bool Inline = false; // a small file, decoded by the calling thread: no worker was asked
    // The worker's findings, read after the job is done.
    bool Decoded = true;
    uint32_t Crc = 0;
    uint64_t Written = 0;
    bool Sealed = false;                                                  // dated and given its mode
    std::vector<std::tuple<int, std::string, std::string, int>> Messages; // the decoder's, shown later
};

void TUnZip::ExtractEntry(TExtraction& run, int index)
{
    const bool fileMode = run.ToFiles();
    if (fileMode) {
        // A name an earlier file of the run is still to take is settled before this entry looks at it.
        if (!OnNameTaken && run.PendingNames.count(BareName(EntryAt(index).filename())) > 0) {
            FinishPending(run, 0);
        }
        FinishPending(run, FilesPerThread * run.Threads - 1);
        if (run.Damaged) {
            return;
        }
        if (OnEntryStart) {
            OnEntryStart(index);
        }
    }
    run.Entry->Assign(EntryAt(index));
    run.Index = index;
    const TLocalFileHeader lrec = ReadLocalHeader(run);

    if (run.Entry->filename().empty()) {
        // A directory entry touches only the destination folder itself, never a folder of its own name.
        // Its attributes are not given to that folder: a read-only bit would keep every later file out,
        // which it does not do on the file systems the archives come from.
        const std::string base = FOptions.DestDir + "/";
        if (fileMode && FOptions.RecreateDirs && !platform::DirectoryExists(base)) {
            platform::ForceDirectories(base);
        }
        ++run.Extracted;
        return;
    }

    const int64_t dataStart = static_cast<int64_t>(std::min<uint64_t>(
        AddCapped(run.Entry->relative_offset(),
                  LocalFileHeaderSize + static_cast<uint64_t>(lrec.filename_length) + lrec.extra_field_length),
        INT64_MAX / 2));
    // Every file goes straight into the destination under its bare name, whatever its folder says.
    // A name read from the archive holds no '/', but a rename may put folder parts into it.
    const std::string bare = BareName(run.Entry->filename());
    if (fileMode && IsUnsafeBareName(bare)) {
        SkipEntry(run, TSkipReason::UnsafeName);
        CheckOnly(run, dataStart);
        return;
    }
    if (run.Entry->Encrypted()) {
        if (fileMode || run.NoteFailures) {
            SkipEntry(run, TSkipReason::Unsupported); // no password is ever set: the password test fails
            run.Damaged = run.Damaged || (fileMode && FOptions.CheckEveryEntry);
        }
        return;
    }

    auto work = std::make_unique<TWorkFile>();
    TScopeExit dropWork([&] {
        if (work) {
            DropWorkFile(run, *work);
        }
    });
    if (fileMode && !OpenWorkFile(run, index, bare, *work)) {
        CheckOnly(run, dataStart);
        return;
    }
    const TCompressionMethod* method = FindCompressionMethod(run.Entry->compression_method());
    if (run.Threads > 1 && work->Fd >= 0 && method && method->Decoder) {
        SubmitEntry(run, bare, dataStart, std::move(work));
        return;
    }
    FinishPending(run, 0); // what this entry shows and throws comes after the earlier entries
    bool haveDecoder = true;
    const bool passed = EntryPassed(run, DecodeEntry(run, dataStart, work->Fd, haveDecoder));
    // (Any other exception ends the run here; the work file is removed on the way out.)
    if (work->Fd < 0) {
        if (passed) {
            ++run.Extracted;
        } else if (run.NoteFailures) {
            SkipEntry(run, haveDecoder ? TSkipReason::Damaged : TSkipReason::Unsupported);
        }
        return;
    }
    if (!passed) {
        SkipEntry(run, haveDecoder ? TSkipReason::Damaged : TSkipReason::Unsupported);
        run.Damaged = run.Damaged || FOptions.CheckEveryEntry;
        return;
    }
    if (!SealFile(FileLook(run, *run.Entry), *work)) {
        SkipEntry(run, TSkipReason::NotWritten);
        return;
    }
    if (!PlaceFile(run, index, bare, *work)) {
        return;
    }
    ++run.Extracted;
}

std::string TUnZip::BareName(const std::string& name) { return name.substr(name.find_last_of('/') + 1); }

void TUnZip::CheckOnly(TExtraction& run, int64_t dataStart)
{
    // An entry that gets no file is still decoded into nothing when every entry must pass.
    if (!FOptions.CheckEveryEntry) {
        return;
    }
    FinishPending(run, 0);
    bool haveDecoder = true;
    if (!EntryPassed(run, DecodeEntry(run, dataStart, -1, haveDecoder))) {
        run.Damaged = true;
    }
}

void TUnZip::DropWorkFile(const TExtraction& run, TWorkFile& work)
{
    work.Close();
    if (!work.Name.empty()) {
        run.Folder->Unlink(work.Name); // a failed entry leaves nothing under a name of its own
        work.Name.clear();
    }
}

TLocalFileHeader TUnZip::ReadLocalHeader(const TExtraction& run) const
{
    TLocalFileHeader lrec;
    if (!run.Entry->filename().empty()) {
        TLFNFileStream& archive = *theZipFile;
        uint8_t fixed[LocalFileHeaderSize] = {};
        archive.Seek(static_cast<int64_t>(std::min<uint64_t>(run.Entry->relative_offset(), INT64_MAX / 2)),
                     soBeginning);
        const size_t got = archive.Read(fixed, sizeof fixed); // the signature is not verified
        TByteReader in(fixed, got);
        ReadRecord(in, lrec);
    }
    return lrec;
}

bool TUnZip::OpenWorkFile(TExtraction& run, int index, const std::string& bare, TWorkFile& work)
{
    if (!run.Folder) {
        SkipEntry(run, TSkipReason::NotWritten);
        return false;
    }
    // With OnNameTaken a taken name is passed by at the commit, never asked about. The question
    // comes after every earlier entry is done, as it would one entry after another.
    if (!OnNameTaken && run.Folder->Exists(bare)) {
        FinishPending(run, 0);
        TSkipReason why = TSkipReason::Declined;
        work.Replace = ReplaceExisting(run, index, bare, why);
        if (!work.Replace) {
            SkipEntry(run, why);
            return false;
        }
    }
    // Nameless until it is complete where the file system allows (nothing to remove after a
    // kill, one directory operation fewer), and then made with its final mode: nobody can open
    // it before it has a name. Else under a work name, only the user's until it is placed.
    const unsigned mode = FinalFileMode(*run.Entry, FOptions.RetainAttributes, run.Umask);
    int fd = run.Folder->CreateAnonymous(mode);
    work.ModeSet = fd >= 0;
    if (fd < 0) {
        fd = run.Folder->CreateUnique(FOptions.WorkFilePrefix, platform::WorkFileSuffix, work.Name);
    }
    const std::optional<platform::TFileStatus> made = fd >= 0 ? platform::FileStatus(fd) : std::nullopt;
    if (!made) {
        if (fd >= 0) {
            platform::CloseFile(fd);
        } else {
            work.Name.clear();
        }
        SkipEntry(run, TSkipReason::NotWritten); // access denied, disk full
        return false;
    }
    // A new file is empty: it is written from its start, with no size to set first.
    work.Made = *made;
    work.Fd = fd;
    return true;
}

bool TUnZip::DecodeEntry(TExtraction& run, int64_t dataStart, int out, bool& haveDecoder)
{
    TLFNFileStream& archive = *theZipFile;
    archive.Seek(dataStart, soBeginning);
    const TExtractEntry data = EntryData(*run.Entry);
    TArchiveSource source(
        archive, [this] { CheckCancelAndPause(); }, ProgressOf(*run.Entry));
    const std::unique_ptr<TFileSink> fileSink = out >= 0 ? std::make_unique<TFileSink>(out) : nullptr;
    TExtractSink& sink = fileSink ? *fileSink : run.CheckSink();
    run.Decoder.StartEntry(data, source, sink);

    bool decoded = true;
    haveDecoder = true;
    try {
        const TCompressionMethod* method = FindCompressionMethod(data.compression_method);
        if (method && method->Decoder) {
            method->Decoder(run.Decoder, source);
        } else {
            haveDecoder = false;
            if (run.Target != TExtractTarget::Test && !FOptions.CheckEveryEntry) {
                HandleMessage(ztUnknownCompressionMethod, ZipText(ztUnknownCompressionMethod), ZipText(ztZipError),
                              platform::MB_OK);
            }
        }
    } catch (const EBiggerThanUncompressed&) {
        decoded = false;
    }
    if (data.compression_method == MethodDeflated && ExpandDeflatedTakesIncompleteCodes() &&
        !EntryPassed(run, decoded)) {
        decoded = RecheckDeflatedWithZlib(data, dataStart) && decoded;
    }
    return decoded;
}

TExtractEntry TUnZip::EntryData(const TZipHeaderInfo& entry)
{
    TExtractEntry data;
    data.compression_method = entry.compression_method();
    data.general_purpose_bit_flag = entry.general_purpose_bit_flag();
    data.compressed_size = entry.compressed_size();
    data.uncompressed_size = entry.uncompressed_size();
    return data;
}

std::function<void(size_t)> TUnZip::ProgressOf(const TZipHeaderInfo& entry)
{
    if (!OnProgress) {
        return nullptr;
    }
    return [this, name = entry.filename()](size_t n) { OnProgress(name, n); };
}

bool TUnZip::EntryPassed(const TExtraction& run, bool decoded) const
{
    return Passed(*run.Entry, decoded, run.Decoder.Crc(), run.Decoder.Written());
}

bool TUnZip::Passed(const TZipHeaderInfo& entry, bool decoded, uint32_t crc, uint64_t written)
{
    // Beyond the CRC itself the entry must have produced exactly its declared size: an entry that
    // overran it, or that was not decoded at all (a method without decoder), never passes, whatever
    // its stored CRC says.
    return decoded && crc == entry.crc32() && written == entry.uncompressed_size();
}

TUnZip::TFileLook TUnZip::FileLook(TExtraction& run, const TZipHeaderInfo& entry) const
{
    const uint32_t dos = FOptions.FileDosTime.value_or(ClampDosDateTime(entry.last_mod_file_date_time()));
    if (!run.HaveTime || dos != run.TimeDos) {
        run.HaveTime = true;
        run.TimeDos = dos;
        run.TimeUnix = platform::UnixFromDosDateTime(dos);
    }
    return {run.TimeUnix, FinalFileMode(entry, FOptions.RetainAttributes, run.Umask)};
}

bool TUnZip::SealFile(const TFileLook& look, TWorkFile& work)
{
    // Runs on the calling thread or on a worker: only the file's own descriptor is touched.
    const int handle = work.Fd;
    if (look.Time != static_cast<time_t>(-1)) {
        platform::FileSetLastWriteTime(handle, look.Time);
    }
    return work.ModeSet || platform::FileSetPermissions(handle, look.Mode);
}

bool TUnZip::PlaceFile(TExtraction& run, int index, const std::string& bare, TWorkFile& work)
{
    TSkipReason why = TSkipReason::NotWritten;
    std::string placed = bare;
    if (FOptions.FlushFilesOnClose) {
        platform::SyncFile(work.Fd); // on the disk before it gets its name; a failure shows nowhere, as ever
    }
    if (work.Name.empty()) {
        // A nameless file is linked under its name, which fails on a taken one; what the plain
        // link cannot settle (a replace, a name taken meanwhile) goes the named road below.
        const bool linked = !work.Replace && run.Folder->LinkAnonymous(work.Fd, bare);
        const bool named = linked || ((work.Replace || errno == EEXIST) &&
                                      run.Folder->LinkAnonymousUnique(work.Fd, FOptions.WorkFilePrefix,
                                                                      platform::WorkFileSuffix, work.Name));
        work.Close();
        if (linked) {
            if (FOptions.CreatedFiles) {
                FOptions.CreatedFiles->Add(bare, work.Made);
            }
            FilePlaced(index, bare);
            return true;
        }
        if (!named) {
            SkipEntry(run, TSkipReason::NotWritten);
            return false;
        }
    }
    work.Close(); // closed before it gets its name
    if (!CommitFile(run, index, work.Name, placed, work.Replace, why)) {
        SkipEntry(run, why);
        return false;
    }
    work.Name.clear();
    if (FOptions.CreatedFiles && !work.Replace) {
        FOptions.CreatedFiles->Add(placed, work.Made);
    }
    FilePlaced(index, placed);
    return true;
}

void TUnZip::FilePlaced(int index, const std::string& name) const
{
    if (OnFilePlaced) {
        OnFilePlaced(index, name);
    }
}

void TUnZip::SubmitEntry(TExtraction& run, const std::string& bare, int64_t dataStart, std::unique_ptr<TWorkFile> work)
{
    auto file = std::make_unique<TPendingFile>();
    TPendingFile& pending = *file;
    pending.Index = run.Index;
    pending.Bare = bare;
    pending.Work = std::move(work);
    pending.Data = EntryData(*run.Entry);
    pending.DataStart = dataStart;
    pending.Entry = std::move(run.Entry);
    run.Entry = CreateEntryRecord();
    pending.Job = std::make_shared<TExtractJob>();
    const TEntryDecoder decode = FindCompressionMethod(pending.Data.compression_method)->Decoder;
    // The decoding, the check and the date; the name waits for the calling thread. The time and
    // the mode are worked out here, where the run's settings are.
    const TFileLook look = FileLook(run, *pending.Entry);
    pending.Job->Work = [look, decode, &pending](TExtractRun& decoder, TExtractSource& source) {
        TFileSink sink(pending.Work->Fd);
        decoder.StartEntry(pending.Data, source, sink);
        try {
            decode(decoder, source);
        } catch (const EBiggerThanUncompressed&) {
            pending.Decoded = false;
        }
        pending.Crc = decoder.Crc();
        pending.Written = decoder.Written();
        if (Passed(*pending.Entry, pending.Decoded, pending.Crc, pending.Written)) {
            pending.Sealed = SealFile(look, *pending.Work);
        }
    };
    if (!OnNameTaken) {
        run.PendingNames.insert(bare);
    }
    run.Pending.push_back(std::move(file));
    if (pending.Data.uncompressed_size >= MinWorkerBytes) {
        if (!run.Pool) {
            run.Pool = std::make_unique<TExtractPool>(run.Threads, MaxBytesInFlight);
        }
        run.Pool->Submit(pending.Job);
        FeedEntry(run, pending);
        return;
    }
    // A small file costs the file system more than its decoding: the calling thread does it at
    // once, and the file waits for its name behind the earlier ones.
    pending.Inline = true;
    if (!run.InlineDecoder) {
        run.InlineDecoder = std::make_unique<TExtractRun>();
        run.InlineDecoder->SetMessageHandler(
            [&messages = run.InlineMessages](int id, const std::string& text, const std::string& caption, int flags) {
                messages.emplace_back(id, text, caption, flags);
                return platform::IDOK;
            });
    }
    TLFNFileStream& archive = *theZipFile;
    archive.Seek(dataStart, soBeginning);
    TArchiveSource source(
        archive, [this] { CheckCancelAndPause(); }, ProgressOf(*pending.Entry));
    try {
        pending.Job->Work(*run.InlineDecoder, source);
    } catch (...) {
        pending.Job->Failure = std::current_exception();
    }
    pending.Messages = std::move(run.InlineMessages);
    run.InlineMessages.clear();
    if (pending.Job->Failure || !pending.Messages.empty()) {
        FinishPending(run, 0); // what it throws or shows comes now, after the earlier entries
    }
}

void TUnZip::FeedEntry(TExtraction& run, TPendingFile& pending)
{
    TLFNFileStream& archive = *theZipFile;
    archive.Seek(pending.DataStart, soBeginning);
    TArchiveSource source(
        archive, [this] { CheckCancelAndPause(); }, ProgressOf(*pending.Entry));
    uint64_t left = pending.Data.compressed_size;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(PieceSize, left));
        std::vector<uint8_t> piece(want);
        size_t got = 0;
        while (got < want) {
            const size_t n = source.Read(piece.data() + got, want - got);
            if (n == 0) {
                break;
            }
            got += n;
        }
        piece.resize(got);
        if (got == 0 || !run.Pool->Feed(*pending.Job, std::move(piece)) || got < want) {
            break; // the archive ended early, or the decoder is done
        }
        left -= got;
    }
    run.Pool->EndInput(*pending.Job);
}

void TUnZip::FinishPending(TExtraction& run, size_t atMost)
{
    while (!run.Pending.empty() && !run.Damaged) {
        TPendingFile& pending = *run.Pending.front();
        const bool done = pending.Inline || run.Pool->IsDone(*pending.Job);
        if (run.Pending.size() <= atMost && !done) {
            return;
        }
        if (!done) {
            run.Pool->Wait(*pending.Job);
        }
        std::unique_ptr<TPendingFile> file = std::move(run.Pending.front());
        run.Pending.pop_front();
        if (!OnNameTaken) {
            run.PendingNames.erase(run.PendingNames.find(file->Bare));
        }
        FinishEntry(run, *file);
    }
}

void TUnZip::FinishEntry(TExtraction& run, TPendingFile& pending)
{
    // The entry the calling thread is at gives way to this one while it is finished.
    const int atIndex = run.Index;
    std::swap(run.Entry, pending.Entry);
    run.Index = pending.Index;
    TScopeExit restore([&] {
        DropWorkFile(run, *pending.Work);
        std::swap(run.Entry, pending.Entry);
        run.Index = atIndex;
    });
    for (const auto& [id, text, caption, flags] : pending.Messages) {
        HandleMessage(id, text, caption, flags);
    }
    if (pending.Job->Failure) {
        std::rethrow_exception(pending.Job->Failure);
    }
    const bool passed = Passed(*run.Entry, pending.Decoded, pending.Crc, pending.Written);
    if (!passed && pending.Data.compression_method == MethodDeflated && ExpandDeflatedTakesIncompleteCodes()) {
        RecheckDeflatedWithZlib(pending.Data, pending.DataStart); // its exception ends the run
    }
    if (!passed) {
        SkipEntry(run, TSkipReason::Damaged);
        run.Damaged = run.Damaged || FOptions.CheckEveryEntry;
        return;
    }
    if (!pending.Sealed) {
        SkipEntry(run, TSkipReason::NotWritten);
        return;
    }
    if (PlaceFile(run, pending.Index, pending.Bare, *pending.Work)) {
        ++run.Extracted;
    }
}

void TUnZip::DropPending(TExtraction& run) noexcept
{
    for (const std::unique_ptr<TPendingFile>& pending : run.Pending) {
        if (!pending->Inline) {
            run.Pool->Abandon(*pending->Job);
        }
    }
    for (const std::unique_ptr<TPendingFile>& pending : run.Pending) {
        if (!pending->Inline) {
            run.Pool->Wait(*pending->Job);
        }
        DropWorkFile(run, *pending->Work);
    }
    run.Pending.clear();
    run.PendingNames.clear();
}
