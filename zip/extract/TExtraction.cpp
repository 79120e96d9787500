// TExtraction.cpp -- one extraction run: chooses the entries, names and creates each output file,
// decodes the entry into it, checks the CRC and gives the file the entry's date and attributes; the
// same run into memory, or into nothing for a test.
#include "zip/extract/TExtraction.h"

#include "platform/CreatedFiles.h"
#include "platform/DirectoryHandle.h"
#include "platform/FileAttributes.h"
#include "platform/FileStatus.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/NewFile.h"
#include "platform/ShownText.h"
#include "platform/UserInterface.h"
#include "zip/extract/CompressionMethods.h"
#include "zip/extract/ModernDecoders.h"
#include "zip/extract/TExtractPool.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/io/WildcardMatch.h"
#include "zip/records/ByteCodec.h"
#include "zip/records/DosDateTime.h"
#include "zip/records/ScopeExit.h"
#include "zip/records/TZipHeaderInfo.h"
#include "zip/records/ZipExceptions.h"
#include "zip/records/ZipRecords.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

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
    TArchiveSource(platform::TStream& archive, int64_t start, std::function<void()> check,
                   std::function<void(size_t)> progress)
        : FArchive(archive), FCheck(std::move(check)), FProgress(std::move(progress))
    {
        FArchive.Seek(start, soBeginning);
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

// A bare name that may not become a file: it would name the destination or its parent.
bool IsUnsafeBareName(const std::string& name)
{
    return name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos;
}

std::string BareName(const std::string& name) { return name.substr(name.find_last_of('/') + 1); }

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

TExtractEntry EntryData(const TZipHeaderInfo& entry)
{
    TExtractEntry data;
    data.compression_method = entry.compression_method();
    data.general_purpose_bit_flag = entry.general_purpose_bit_flag();
    data.compressed_size = entry.compressed_size();
    data.uncompressed_size = entry.uncompressed_size();
    return data;
}

using TMessages = std::vector<std::tuple<int, std::string, std::string, int>>;

} // namespace

// A file is never written into an inode that is already there: it is created new (nameless, or
// under a work name), checked, and only then given its name. A link, or a file put in place by
// someone else at any moment, is replaced as a directory entry and never written through.
struct TExtraction::TWorkFile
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

// One entry from its local header to its verdict: what the calling thread decided for it, and
// what its decoding found (read only once the decoding is over, on whichever thread it ran).
struct TExtraction::TEntryJob
{
    std::unique_ptr<TZipHeaderInfo> Entry; // a copy of the entry
    int Index = -1;
    std::string Bare; // the name it gets in the destination
    TExtractEntry Data;
    int64_t DataStart = 0;
    std::unique_ptr<TWorkFile> Work; // a run to files; without it the bytes go to the run's sink
    bool CheckOnly = false;          // no file: decoded only to be judged (CheckEveryEntry)
    TFileLook Look{-1, 0};
    std::shared_ptr<TExtractJob> Worker; // set while a worker has it

    bool HaveDecoder = true;
    bool Decoded = true; // false after an overrun of the declared size
    uint32_t Crc = 0;
    uint64_t Written = 0;
    bool Sealed = false; // dated and given its mode
    TMessages Messages;  // the decoder's, shown when the entry is finished
    std::exception_ptr Failure;
};

TExtraction::TExtraction(TExtractionHost& host, const TExtractionHooks& hooks, const TExtractOptions& options,
                         TExtractTarget target, bool selection, std::unique_ptr<TExtractSink> memorySink)
    : FHost(host), FHooks(hooks), FOptions(options), FTarget(target), FSelection(selection),
      FMemorySink(std::move(memorySink)), FUmask(platform::ProcessUmask())
{
    FDecoder.SetMessageHandler([this](int id, const std::string& text, const std::string& caption, int flags) {
        if (FMessages) {
            FMessages->emplace_back(id, text, caption, flags);
        }
        return platform::IDOK;
    });
}

TExtraction::~TExtraction()
{
    DropPending();
    FPool.reset();
}

TExtraction::TChoice TExtraction::Choose(int from, int to, std::chrono::steady_clock::time_point& lastPump)
{
    OpenDestination();
    // The pass pumps messages at most every few milliseconds: extracting the entries one by one
    // stays linear in their number.
    TChoice choice;
    choice.StillSelectedFrom = std::numeric_limits<int>::max();
    for (int i = from; i <= to; ++i) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPump >= PassPumpInterval) {
            lastPump = now;
            FHost.CheckCancelAndPause(false);
        }
        TZipHeaderInfo& entry = FHost.EntryAt(i);
        if (ChooseEntry(entry)) {
            ++choice.Chosen;
        }
        if (entry.Selected()) {
            choice.StillSelectedFrom = std::min(choice.StillSelectedFrom, i);
            choice.StillSelectedTo = i;
        }
    }
    return choice;
}

void TExtraction::OpenDestination()
{
    FFolder = FOptions.DestFolder;
    if (!FFolder && FTarget == TExtractTarget::Files) {
        if (!FOptions.DestDir.empty() && !platform::DirectoryExists(FOptions.DestDir)) {
            platform::ForceDirectories(FOptions.DestDir);
        }
        try {
            FFolder = std::make_shared<platform::TDirectoryHandle>(FOptions.DestDir);
        } catch (const platform::EFOpenError&) {
            // shows as output files that cannot be created
        }
    }
}

bool TExtraction::ChooseEntry(TZipHeaderInfo& entry) const
{
    entry.SetMatchFlag(FOptions.DoAll);
    if (entry.filename().empty() && !FOptions.RecreateDirs) {
        entry.SetMatchFlag(false);
    } else if (FSelection) {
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

int TExtraction::Extract(int from, int to)
{
    FThreads = FTarget == TExtractTarget::Files && FFolder ? TExtractPool::DefaultThreads() : 1u;
    for (int i = from; i <= to && i < FHost.Count() && !FDamaged; ++i) {
        if (!FOptions.DoAll && !FHost.EntryAt(i).MatchFlag()) {
            continue;
        }
        if (!FNoteFailures) {
            ExtractEntry(i);
            continue;
        }
        try {
            ExtractEntry(i);
        } catch (const EUserCanceled&) {
            throw;
        } catch (const platform::Exception&) {
            // what the decoder or the source raised over its data
            FSkipped.push_back({FHost.EntryAt(i).filename(), TSkipReason::Damaged, i});
        }
    }
    FinishPending(0);
    return FExtracted;
}

void TExtraction::ExtractEntry(int index)
{
    const bool toFiles = FTarget == TExtractTarget::Files;
    if (toFiles) {
        // A name an earlier file of the run is still to take is settled before this entry looks at it.
        if (!FHooks.OnNameTaken && FPendingNames.count(BareName(FHost.EntryAt(index).filename())) > 0) {
            FinishPending(0);
        }
        FinishPending(FilesPerThread * FThreads - 1);
        if (FDamaged) {
            return;
        }
        if (FHooks.OnEntryStart) {
            FHooks.OnEntryStart(index);
        }
    }
    std::unique_ptr<TEntryJob> job = StartJob(index);
    if (job->Entry->filename().empty()) {
        // A directory entry touches only the destination folder itself, never a folder of its own name.
        // Its attributes are not given to that folder: a read-only bit would keep every later file out,
        // which it does not do on the file systems the archives come from.
        const std::string base = FOptions.DestDir + "/";
        if (toFiles && FOptions.RecreateDirs && !platform::DirectoryExists(base)) {
            platform::ForceDirectories(base);
        }
        ++FExtracted;
        return;
    }
    if (toFiles && IsUnsafeBareName(job->Bare)) {
        SkipEntry(*job, TSkipReason::UnsafeName);
        CheckOnly(std::move(job));
        return;
    }
    if (job->Entry->Encrypted()) {
        if (toFiles || FNoteFailures) {
            SkipEntry(*job, TSkipReason::Unsupported); // no password is ever set: the password test fails
            FDamaged = FDamaged || (toFiles && FOptions.CheckEveryEntry);
        }
        return;
    }
    if (toFiles && !OpenWorkFile(*job)) {
        CheckOnly(std::move(job));
        return;
    }
    Decode(std::move(job));
}

std::unique_ptr<TExtraction::TEntryJob> TExtraction::StartJob(int index)
{
    auto job = std::make_unique<TEntryJob>();
    job->Entry = FHost.NewEntry();
    job->Entry->Assign(FHost.EntryAt(index));
    job->Index = index;
    job->Data = EntryData(*job->Entry);
    if (job->Entry->filename().empty()) {
        return job;
    }
    TLocalFileHeader lrec;
    TLFNFileStream& archive = FHost.Archive();
    uint8_t fixed[LocalFileHeaderSize] = {};
    archive.Seek(static_cast<int64_t>(std::min<uint64_t>(job->Entry->relative_offset(), INT64_MAX / 2)), soBeginning);
    const size_t got = archive.Read(fixed, sizeof fixed); // the signature is not verified
    TByteReader in(fixed, got);
    ReadRecord(in, lrec);
    job->DataStart = static_cast<int64_t>(std::min<uint64_t>(
        AddCapped(job->Entry->relative_offset(),
                  LocalFileHeaderSize + static_cast<uint64_t>(lrec.filename_length) + lrec.extra_field_length),
        INT64_MAX / 2));
    // Every file goes straight into the destination under its bare name, whatever its folder says.
    // A name read from the archive holds no '/', but a rename may put folder parts into it.
    job->Bare = BareName(job->Entry->filename());
    return job;
}

bool TExtraction::OpenWorkFile(TEntryJob& job)
{
    if (!FFolder) {
        SkipEntry(job, TSkipReason::NotWritten);
        return false;
    }
    auto work = std::make_unique<TWorkFile>();
    // With OnNameTaken a taken name is passed by at the commit, never asked about. The question
    // comes after every earlier entry is done, as it would one entry after another.
    if (!FHooks.OnNameTaken && FFolder->Exists(job.Bare)) {
        FinishPending(0);
        TSkipReason why = TSkipReason::Declined;
        work->Replace = ReplaceExisting(*job.Entry, job.Index, job.Bare, why);
        if (!work->Replace) {
            SkipEntry(job, why);
            return false;
        }
    }
    // Nameless until it is complete where the file system allows (nothing to remove after a
    // kill, one directory operation fewer), and then made with its final mode: nobody can open
    // it before it has a name. Else under a work name, only the user's until it is placed.
    job.Look = FileLook(*job.Entry);
    int fd = FFolder->CreateAnonymous(job.Look.Mode);
    work->ModeSet = fd >= 0;
    if (fd < 0) {
        fd = FFolder->CreateUnique(FOptions.WorkFilePrefix, platform::WorkFileSuffix, work->Name);
    }
    const std::optional<platform::TFileStatus> made = fd >= 0 ? platform::FileStatus(fd) : std::nullopt;
    if (!made) {
        if (fd >= 0) {
            platform::CloseFile(fd);
        } else {
            work->Name.clear();
        }
        DropWorkFile(*work);
        SkipEntry(job, TSkipReason::NotWritten); // access denied, disk full
        return false;
    }
    // A new file is empty: it is written from its start, with no size to set first.
    work->Made = *made;
    work->Fd = fd;
    job.Work = std::move(work);
    return true;
}

void TExtraction::CheckOnly(std::unique_ptr<TEntryJob> job)
{
    if (!FOptions.CheckEveryEntry) {
        return;
    }
    job->CheckOnly = true;
    Decode(std::move(job));
}

void TExtraction::Decode(std::unique_ptr<TEntryJob> job)
{
    const TCompressionMethod* method = FindCompressionMethod(job->Data.compression_method);
    const bool forWorkers = FThreads > 1 && job->Work && method && method->Decoder &&
                            job->Data.uncompressed_size >= MinWorkerBytes && StartPool();
    if (!FHooks.OnNameTaken && job->Work) {
        FPendingNames.insert(job->Bare);
    }
    if (forWorkers) {
        TEntryJob& out = *job;
        out.Worker = std::make_shared<TExtractJob>();
        out.Worker->Work = [&out](TExtractRun& decoder, TExtractSource& source) {
            TFileSink sink(out.Work->Fd);
            decoder.SetMessageHandler([&out](int id, const std::string& text, const std::string& caption, int flags) {
                out.Messages.emplace_back(id, text, caption, flags);
                return platform::IDOK;
            });
            DecodeInto(out, decoder, source, sink);
        };
        FPending.push_back(std::move(job));
        FPool->Submit(out.Worker);
        FeedWorkers(out);
        return;
    }
    // A small file costs the file system more than its decoding: the calling thread does it at
    // once, and the file waits for its name behind the earlier ones.
    {
        TArchiveSource source(
            FHost.Archive(), job->DataStart, [this] { FHost.CheckCancelAndPause(true); }, ProgressOf(*job->Entry));
        std::unique_ptr<TFileSink> fileSink = job->Work ? std::make_unique<TFileSink>(job->Work->Fd) : nullptr;
        TExtractSink& sink = fileSink ? *fileSink : FMemorySink ? *FMemorySink : FNothing;
        FMessages = &job->Messages;
        TScopeExit stopCollecting([&] { FMessages = nullptr; });
        try {
            DecodeInto(*job, FDecoder, source, sink);
        } catch (...) {
            job->Failure = std::current_exception();
        }
    }
    const bool speaks = job->Failure || !job->Messages.empty() || !job->HaveDecoder;
    FPending.push_back(std::move(job));
    // What it throws or shows comes now, after the earlier entries.
    FinishPending(speaks ? 0 : FilesPerThread * FThreads);
}

bool TExtraction::StartPool()
{
    if (!FPool) {
        try {
            FPool = std::make_unique<TExtractPool>(FThreads, MaxBytesInFlight, FOptions.StartThread);
        } catch (const std::system_error&) {
            // No thread to be had (a process limit): the calling thread decodes every entry.
            FThreads = 1;
            return false;
        }
    }
    return true;
}

void TExtraction::FeedWorkers(TEntryJob& job)
{
    TArchiveSource source(
        FHost.Archive(), job.DataStart, [this] { FHost.CheckCancelAndPause(true); }, ProgressOf(*job.Entry));
    uint64_t left = job.Data.compressed_size;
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
        if (got == 0 || !FPool->Feed(*job.Worker, std::move(piece)) || got < want) {
            break; // the archive ended early, or the decoder is done
        }
        left -= got;
    }
    FPool->EndInput(*job.Worker);
}

void TExtraction::DecodeInto(TEntryJob& job, TExtractRun& decoder, TExtractSource& source, TExtractSink& sink)
{
    // Runs on the calling thread or on a worker: only the job and the file's own descriptor are touched.
    decoder.StartEntry(job.Data, source, sink);
    const TCompressionMethod* method = FindCompressionMethod(job.Data.compression_method);
    job.HaveDecoder = method && method->Decoder;
    if (job.HaveDecoder) {
        try {
            method->Decoder(decoder, source);
        } catch (const EBiggerThanUncompressed&) {
            job.Decoded = false;
        }
    }
    job.Crc = decoder.Crc();
    job.Written = decoder.Written();
    if (job.Work && Passed(*job.Entry, job.Decoded, job.Crc, job.Written)) {
        job.Sealed = SealFile(job.Look, *job.Work);
    }
}

bool TExtraction::Passed(const TZipHeaderInfo& entry, bool decoded, uint32_t crc, uint64_t written)
{
    // Beyond the CRC itself the entry must have produced exactly its declared size: an entry that
    // overran it, or that was not decoded at all (a method without decoder), never passes, whatever
    // its stored CRC says.
    return decoded && crc == entry.crc32() && written == entry.uncompressed_size();
}

void TExtraction::Finish(TEntryJob& job)
{
    TScopeExit dropWork([&] {
        if (job.Work) {
            DropWorkFile(*job.Work);
        }
    });
    for (const auto& [id, text, caption, flags] : job.Messages) {
        FHost.HandleMessage(id, text, caption, flags);
    }
    if (job.Failure) {
        std::rethrow_exception(job.Failure);
    }
    if (!job.HaveDecoder && FTarget != TExtractTarget::Test && !FOptions.CheckEveryEntry) {
        FHost.HandleMessage(ztUnknownCompressionMethod, ZipText(ztUnknownCompressionMethod), ZipText(ztZipError),
                            platform::MB_OK);
    }
    const bool passed = Passed(*job.Entry, job.Decoded, job.Crc, job.Written);
    if (!passed && job.HaveDecoder && job.Data.compression_method == MethodDeflated &&
        ExpandDeflatedTakesIncompleteCodes()) {
        RecheckDeflatedWithZlib(job);
    }
    if (job.CheckOnly) {
        FDamaged = FDamaged || !passed;
        return;
    }
    if (!job.Work) {
        if (passed) {
            ++FExtracted;
        } else if (FNoteFailures) {
            SkipEntry(job, job.HaveDecoder ? TSkipReason::Damaged : TSkipReason::Unsupported);
        }
        return;
    }
    if (!passed) {
        SkipEntry(job, job.HaveDecoder ? TSkipReason::Damaged : TSkipReason::Unsupported);
        FDamaged = FDamaged || FOptions.CheckEveryEntry;
        return;
    }
    if (!job.Sealed) {
        SkipEntry(job, TSkipReason::NotWritten);
        return;
    }
    if (PlaceFile(job)) {
        ++FExtracted;
    }
}

void TExtraction::FinishPending(size_t atMost)
{
    while (!FPending.empty() && !FDamaged) {
        TEntryJob& oldest = *FPending.front();
        const bool done = !oldest.Worker || FPool->IsDone(*oldest.Worker);
        if (FPending.size() <= atMost && !done) {
            return;
        }
        if (oldest.Worker) {
            FPool->Wait(*oldest.Worker);
            oldest.Failure = oldest.Worker->Failure;
            oldest.Worker.reset();
        }
        std::unique_ptr<TEntryJob> job = std::move(FPending.front());
        FPending.pop_front();
        if (!FHooks.OnNameTaken && job->Work) {
            FPendingNames.erase(FPendingNames.find(job->Bare));
        }
        Finish(*job);
    }
}

void TExtraction::DropPending() noexcept
{
    for (const std::unique_ptr<TEntryJob>& job : FPending) {
        if (job->Worker) {
            FPool->Abandon(*job->Worker);
        }
    }
    for (const std::unique_ptr<TEntryJob>& job : FPending) {
        if (job->Worker) {
            FPool->Wait(*job->Worker);
        }
        if (job->Work) {
            DropWorkFile(*job->Work);
        }
    }
    FPending.clear();
    FPendingNames.clear();
}

void TExtraction::SkipEntry(const TEntryJob& job, TSkipReason reason)
{
    // Not decoded and not counted as extracted; an existing file stays as it was.
    FSkipped.push_back({job.Entry->filename(), reason, job.Index});
}

std::function<void(size_t)> TExtraction::ProgressOf(const TZipHeaderInfo& entry) const
{
    if (!FHooks.OnProgress) {
        return nullptr;
    }
    return [&progress = FHooks.OnProgress, name = entry.filename()](size_t n) { progress(name, n); };
}

TExtraction::TFileLook TExtraction::FileLook(const TZipHeaderInfo& entry)
{
    const uint32_t dos = FOptions.FileDosTime.value_or(ClampDosDateTime(entry.last_mod_file_date_time()));
    if (!FHaveTime || dos != FTimeDos) {
        FHaveTime = true;
        FTimeDos = dos;
        FTimeUnix = platform::UnixFromDosDateTime(dos);
    }
    return {FTimeUnix, FinalFileMode(entry, FOptions.RetainAttributes, FUmask)};
}

bool TExtraction::SealFile(const TFileLook& look, TWorkFile& work)
{
    const int handle = work.Fd;
    if (look.Time != static_cast<time_t>(-1)) {
        platform::FileSetLastWriteTime(handle, look.Time);
    }
    return work.ModeSet || platform::FileSetPermissions(handle, look.Mode);
}

bool TExtraction::PlaceFile(TEntryJob& job)
{
    TWorkFile& work = *job.Work;
    TSkipReason why = TSkipReason::NotWritten;
    std::string placed = job.Bare;
    if (FOptions.FlushFilesOnClose) {
        platform::SyncFile(work.Fd); // on the disk before it gets its name; a failure shows nowhere, as ever
    }
    if (work.Name.empty()) {
        // A nameless file is linked under its name, which fails on a taken one; what the plain
        // link cannot settle (a replace, a name taken meanwhile) goes the named road below.
        const bool linked = !work.Replace && FFolder->LinkAnonymous(work.Fd, job.Bare);
        const bool named = linked || ((work.Replace || errno == EEXIST) &&
                                      FFolder->LinkAnonymousUnique(work.Fd, FOptions.WorkFilePrefix,
                                                                   platform::WorkFileSuffix, work.Name));
        work.Close();
        if (linked) {
            if (FOptions.CreatedFiles) {
                FOptions.CreatedFiles->Add(job.Bare, work.Made);
            }
            FilePlaced(job, job.Bare);
            return true;
        }
        if (!named) {
            SkipEntry(job, TSkipReason::NotWritten);
            return false;
        }
    }
    work.Close(); // closed before it gets its name
    if (!CommitFile(job, work.Name, placed, work.Replace, why)) {
        SkipEntry(job, why);
        return false;
    }
    work.Name.clear();
    if (FOptions.CreatedFiles && !work.Replace) {
        FOptions.CreatedFiles->Add(placed, work.Made);
    }
    FilePlaced(job, placed);
    return true;
}

void TExtraction::FilePlaced(const TEntryJob& job, const std::string& name) const
{
    if (FHooks.OnFilePlaced) {
        FHooks.OnFilePlaced(job.Index, name);
    }
}

void TExtraction::DropWorkFile(TWorkFile& work) const
{
    work.Close();
    if (!work.Name.empty()) {
        FFolder->Unlink(work.Name); // a failed entry leaves nothing under a name of its own
        work.Name.clear();
    }
}

bool TExtraction::ReplaceExisting(const TZipHeaderInfo& entry, int index, const std::string& name, TSkipReason& why)
{
    const platform::TDirectoryHandle& folder = *FFolder;
    const std::optional<platform::TFileStatus> status = folder.Status(name);
    bool replace = FOptions.OverwriteMode == TUZOverwriteMode::Always;
    if (!replace) {
        time_t entryTime = 0;
        time_t fileTime = 0;
        const bool haveTimes = status &&
                               DosDateTimeToDateTime(ClampDosDateTime(entry.last_mod_file_date_time()), entryTime) &&
                               DosDateTimeToDateTime(platform::DosDateTimeFromUnix(status->LastWrite), fileTime);
        switch (FOptions.OverwriteMode) {
        case TUZOverwriteMode::Prompt: {
            const std::string text =
                ZipText(ztReplaceExistingFile) + platform::ShownName(FHost.EntryAt(index).filename()) + "?";
            // "Nei" is the default: Enter never replaces a file.
            replace = FHost.HandleMessage(ztFileExistsAlert, text, ZipText(ztFileExistsAlert),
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

bool TExtraction::CommitFile(const TEntryJob& job, const std::string& workName, std::string& name, bool& replace,
                             TSkipReason& why)
{
    const platform::TDirectoryHandle& folder = *FFolder;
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
        if (!FHooks.OnNameTaken) {
            if (!ReplaceExisting(*job.Entry, job.Index, name, why)) {
                return false;
            }
            replace = true;
            continue;
        }
        std::string next = FHooks.OnNameTaken(job.Index, name, attempt);
        if (next.empty()) {
            why = TSkipReason::NoFreeName;
            return false;
        }
        name = std::move(next);
    }
    return false;
}

void TExtraction::RecheckDeflatedWithZlib(const TEntryJob& job)
{
    // The entry's data once more, through zlib and into nothing: its exception ends the run as it
    // would have with zlib alone.
    TArchiveSource source(
        FHost.Archive(), job.DataStart, [this] { FHost.CheckCancelAndPause(true); }, nullptr);
    TNullSink sink;
    TExtractRun decoder;
    decoder.StartEntry(job.Data, source, sink);
    try {
        ExpandDeflatedWithZlib(decoder);
    } catch (const EBiggerThanUncompressed&) {
        // an overrun fails the entry, as it has already
    }
}
