// TUnZipExtract.cpp -- the extractor: chooses the entries of a run, names and creates each output file,
// decodes the entry into it, checks the CRC and gives the file the entry's date and attributes; the same
// run in test mode is CheckArchive.
#include "zip/reader/TUnZip.h"

#include "platform/DirectoryHandle.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/io/WildcardMatch.h"
#include "zip/reader/CompressionMethods.h"
#include "zip/reader/ModernDecoders.h"
#include "zip/reader/ScopeExit.h"
#include "zip/reader/TExtractRun.h"
#include "zip/reader/TOperationFrame.h"
#include "zip/records/DosDateTime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>

using platform::soBeginning;

namespace {

constexpr std::chrono::milliseconds PassPumpInterval{5};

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
class TFileSink : public TExtractSink
{
public:
    explicit TFileSink(TLFNFileStream& file) : FFile(file) {}
    void Write(const uint8_t* data, size_t count) override
    {
        if (FFile.Write(data, count) != count) {
            throw ECantWriteUCF(ztCantWriteUCF);
        }
    }

private:
    TLFNFileStream& FFile;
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
constexpr int MaxCommitAttempts = 100;

// The permission bits an extracted file gets: those of an entry made on a Unix host that carries
// them, without setuid, setgid and sticky (as unzip does); otherwise 0666 less the umask, and
// without write permission for an entry marked read-only when attributes are kept.
unsigned FinalFileMode(const TZipHeaderInfo& entry, bool retainAttributes)
{
    const uint32_t unixMode = entry.external_file_attributes() >> 16;
    const uint32_t type = unixMode & UnixTypeMask;
    if ((entry.version_made_by() >> 8) == UnixHost && (unixMode & 0777) != 0 && type != UnixDirectory &&
        type != UnixSymbolicLink) {
        return unixMode & 0777;
    }
    unsigned mode = 0666 & ~platform::ProcessUmask();
    if (retainAttributes && (entry.external_file_attributes() & platform::faReadOnly)) {
        mode &= ~0222u;
    }
    return mode;
}

} // namespace

int TUnZip::UnZip()
{
    TOperationFrame frame(*this);
    CancelOperation = false;
    TScopeExit close([&] {
        CloseArchive();
        CancelOperation = false;
    });
    ReadZip();
    OpenArchive(); // raises EIncompleteZip for an archive that ReadZip let pass without a directory
    return ExtractEntries();
}

int TUnZip::UnZipSelected()
{
    FSelectionMode = true;
    // Off also after an exception, so that a later UnZip does not run in selection mode.
    TScopeExit off([&] { FSelectionMode = false; });
    return UnZip();
}

bool TUnZip::CheckArchive()
{
    const bool oldDoAll = FDoAll;
    FDoAll = true;
    TScopeExit restore([&] { FDoAll = oldDoAll; });
    return TestEntries(-1);
}

bool TUnZip::TestEntries(int index)
{
    FTestMode = true;
    const bool oldRecreateDirs = FRecreateDirs;
    const std::string oldDestDir = FDestDir;
    FRecreateDirs = true;
    FDestDir.clear();
    TScopeExit restore([&] {
        FTestMode = false;
        FRecreateDirs = oldRecreateDirs;
        SetDestDir(oldDestDir);
    });
    std::vector<uint8_t> placeholder;
    const int n = UnZipToBufferByIndex(placeholder, index);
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
        const bool oldDoAll = FDoAll;
        FDoAll = false;
        TScopeExit restore([&] { FDoAll = oldDoAll; });
        if (TestEntries(index)) {
            EntryAt(index).SetFileIsOK(1);
        }
    }
    return EntryAt(index).FileIsOK() == 1;
}

void TUnZip::ResetFileIsOK(int index) { EntryAt(index).SetFileIsOK(0); }

int TUnZip::UnZipToBufferByIndex(std::vector<uint8_t>& buffer, int index)
{
    TOperationFrame frame(*this);
    FMemoryMode = true;
    if (FTestMode) {
        FMemorySink = std::make_unique<TNullSink>();
    } else {
        FMemorySink = std::make_unique<TBufferSink>(buffer);
    }
    TScopeExit restore([&] {
        FMemoryMode = false;
        FMemorySink.reset();
        CloseArchive();
        CancelOperation = false;
        FSelectionMode = false;
    });
    OpenArchive();
    FFilesList.clear();
    // One entry is tested alone: the user's selection is put aside and given back afterwards, so that
    // neither the other selected entries nor NumSelected are touched.
    std::vector<bool> userSelection;
    const TZipEntryView& view = FDirectory.View();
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
    if (!FDoAll) {
        FSelectionMode = true;
    }
    // An archive whose entries overlap each other or the central directory is a zip bomb (or damaged),
    // and one whose directory the end record does not describe, or whose local headers are not where
    // the directory says, has lost entries: the whole test fails before anything is decoded.
    if (FTestMode && index < 0 && (FDirectory.DirectoryFault() || !CheckEntrySpans())) {
        return 0;
    }
    return ExtractEntries();
}

int TUnZip::ExtractEntries()
{
    TOperationFrame frame(*this, omUnZip);
    CancelOperation = false;
    frame.KeepArchiveOpen();
    FRun = std::make_unique<TExtractRun>();
    FRun->SetMessageHandler([this](int id, const std::string& text, const std::string& caption, int flags) {
        return HandleMessage(id, text, caption, flags);
    });
    TScopeExit restore([&] {
        FRun.reset();
        FFilesList.clear();
    });

    FSkipped.clear();
    FRunFolder = FDestFolder;
    TScopeExit dropFolder([&] { FRunFolder.reset(); });
    if (!FRunFolder && !FMemoryMode && !FTestMode) {
        if (!FDestDir.empty() && !platform::DirectoryExists(FDestDir)) {
            platform::ForceDirectories(FDestDir);
        }
        try {
            FRunFolder = std::make_shared<platform::TDirectoryHandle>(FDestDir);
        } catch (const platform::EFOpenError&) {
            // shows as output files that cannot be created
        }
    }

    // A selection run looks only where selected entries can be, and the pass pumps messages at most
    // every few milliseconds: extracting the entries one by one stays linear in their number.
    const bool selectionOnly = FSelectionMode && !FDoAll;
    const int from = selectionOnly ? std::max(FSelectedFrom, 0) : 0;
    const int to = selectionOnly ? std::min(FSelectedTo, Count() - 1) : Count() - 1;
    int stillSelectedFrom = std::numeric_limits<int>::max();
    int stillSelectedTo = -1;
    int numFiles = to - from + 1;
    for (int i = from; i <= to; ++i) {
        const auto now = std::chrono::steady_clock::now();
        if (now - FLastPassPump >= PassPumpInterval) {
            FLastPassPump = now;
            CheckCancelAndPause(false);
        }
        TZipHeaderInfo& entry = EntryAt(i);
        entry.SetMatchFlag(FDoAll);
        if (entry.filename().empty() && !FRecreateDirs) {
            entry.SetMatchFlag(false);
        } else if (FSelectionMode) {
            if (entry.Selected()) {
                entry.SetMatchFlag(true);
                entry.SetSelected(false); // directly: NumSelected keeps its value
            }
        } else if (FDoAll) {
            entry.SetMatchFlag(true);
        } else {
            const std::string name = entry.directory() + entry.filename();
            for (const std::string& pattern : FFilesList) {
                if (WildcardMatch(pattern, name)) {
                    entry.SetMatchFlag(true);
                    break;
                }
            }
        }
        if (!entry.MatchFlag()) {
            --numFiles;
        }
        if (entry.Selected()) {
            stillSelectedFrom = std::min(stillSelectedFrom, i);
            stillSelectedTo = i;
        }
    }
    if (selectionOnly) {
        FSelectedFrom = stillSelectedFrom;
        FSelectedTo = stillSelectedTo;
    }

    FExtracted = 0;
    if (numFiles > 0) {
        for (int i = from; i <= to && i < Count(); ++i) {
            if (FDoAll || EntryAt(i).MatchFlag()) {
                ExtractEntry(i);
            }
        }
    }
    return FExtracted;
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

void TUnZip::SkipEntry(TSkipReason reason)
{
    // Not decoded and not counted as extracted; an existing file stays as it was.
    FSkipped.push_back({file_info->filename(), reason});
}

bool TUnZip::ReplaceExisting(int index, const std::string& name, TSkipReason& why)
{
    const platform::TDirectoryHandle& folder = *FRunFolder;
    const std::optional<platform::TFileStatus> status = folder.Status(name);
    bool replace = FOverwriteMode == TUZOverwriteMode::Always;
    if (!replace) {
        time_t entryTime = 0;
        time_t fileTime = 0;
        const bool haveTimes =
            status && DosDateTimeToDateTime(ClampDosDateTime(file_info->last_mod_file_date_time()), entryTime) &&
            DosDateTimeToDateTime(platform::DosDateTimeFromUnix(status->LastWrite), fileTime);
        switch (FOverwriteMode) {
        case TUZOverwriteMode::Prompt: {
            const std::string text = ZipText(ztReplaceExistingFile) + Filename(index) + "?";
            replace = HandleMessage(ztFileExistsAlert, text, ZipText(ztFileExistsAlert), platform::MB_YESNO) ==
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
        !FReplaceReadOnly) {
        why = TSkipReason::NotWritten;
        return false;
    }
    return true;
}

bool TUnZip::CommitFile(int index, const std::string& workName, std::string name, bool replace, TSkipReason& why)
{
    const platform::TDirectoryHandle& folder = *FRunFolder;
    for (int attempt = 1; attempt <= MaxCommitAttempts; ++attempt) {
        // A plain rename only where the user agreed to replace: it swaps the directory entry, so a
        // link or a file put there by someone else is replaced, never written through.
        if (replace ? folder.Rename(workName, name) : folder.RenameNoReplace(workName, name)) {
            return true;
        }
        why = TSkipReason::NotWritten;
        // In a shared folder (sticky bit) another user's entry cannot be replaced: the file goes on
        // to the next name instead, as when the name was taken meanwhile.
        const bool foreign = replace && (errno == EPERM || errno == EACCES) && OnNameTaken;
        if ((replace && !foreign) || (!replace && errno != EEXIST)) {
            return false;
        }
        replace = false;
        std::string next = OnNameTaken ? OnNameTaken(name, attempt) : std::string();
        if (next.empty()) {
            if (!ReplaceExisting(index, name, why)) {
                return false;
            }
            replace = true;
        } else {
            name = std::move(next);
        }
    }
    return false;
}

// A file is never written into an inode that is already there: it is created new under a work
// name, checked, and only then moved to its name. A link, or a file put in place by someone else
// at any moment, is replaced as a directory entry and never written through.
struct TUnZip::TWorkFile
{
    std::unique_ptr<TLFNFileStream> Out;
    std::string Name;     // the work name; empty once the file has its own name (or none was made)
    bool Replace = false; // the user agreed to replace what has the entry's name
};

void TUnZip::ExtractEntry(int index)
{
    file_info->Assign(EntryAt(index));
    const bool fileMode = !FMemoryMode && !FTestMode;
    const TLocalFileHeader lrec = ReadLocalHeader();

    if (file_info->filename().empty()) {
        // A directory entry touches only the destination folder itself, never a folder of its own name.
        // Its attributes are not given to that folder: a read-only bit would keep every later file out,
        // which it does not do on the file systems the archives come from.
        const std::string base = FDestDir + "/";
        if (fileMode && FRecreateDirs && !platform::DirectoryExists(base)) {
            platform::ForceDirectories(base);
        }
        ++FExtracted;
        return;
    }

    // Every file goes straight into the destination under its bare name, whatever its folder says.
    // A name read from the archive holds no '/', but a rename may put folder parts into it.
    const std::string& name = file_info->filename();
    const std::string bare = name.substr(name.find_last_of('/') + 1);
    if (fileMode && IsUnsafeBareName(bare)) {
        SkipEntry(TSkipReason::UnsafeName);
        return;
    }
    if (file_info->Encrypted()) {
        if (fileMode) {
            SkipEntry(TSkipReason::Unsupported); // no password is ever set: the password test fails
        }
        return;
    }

    TWorkFile work;
    TScopeExit dropWork([&] {
        work.Out.reset();
        if (!work.Name.empty()) {
            FRunFolder->Unlink(work.Name); // a failed entry leaves nothing under a name of its own
        }
    });
    if (fileMode && !OpenWorkFile(index, bare, work)) {
        return;
    }
    const int64_t dataStart = static_cast<int64_t>(std::min<uint64_t>(
        AddCapped(file_info->relative_offset(),
                  LocalFileHeaderSize + static_cast<uint64_t>(lrec.filename_length) + lrec.extra_field_length),
        INT64_MAX / 2));
    bool haveDecoder = true;
    const bool passed = EntryPassed(DecodeEntry(dataStart, work.Out.get(), haveDecoder));
    // (Any other exception ends the run here; the work file is removed on the way out.)
    if (work.Out && !FinishFile(index, bare, passed, haveDecoder, work)) {
        return;
    }
    if (passed) {
        ++FExtracted;
    }
}

TLocalFileHeader TUnZip::ReadLocalHeader() const
{
    TLocalFileHeader lrec;
    if (!file_info->filename().empty()) {
        TLFNFileStream& archive = *theZipFile;
        uint8_t fixed[LocalFileHeaderSize] = {};
        archive.Seek(static_cast<int64_t>(std::min<uint64_t>(file_info->relative_offset(), INT64_MAX / 2)),
                     soBeginning);
        const size_t got = archive.Read(fixed, sizeof fixed); // the signature is not verified
        TByteReader in(fixed, got);
        ReadRecord(in, lrec);
    }
    return lrec;
}

bool TUnZip::OpenWorkFile(int index, const std::string& bare, TWorkFile& work)
{
    if (!FRunFolder) {
        SkipEntry(TSkipReason::NotWritten);
        return false;
    }
    if (FRunFolder->Exists(bare)) {
        TSkipReason why = TSkipReason::Declined;
        work.Replace = ReplaceExisting(index, bare, why);
        if (!work.Replace) {
            SkipEntry(why);
            return false;
        }
    }
    const int fd = FRunFolder->CreateUnique(FWorkFilePrefix, ".part", work.Name);
    if (fd < 0) {
        work.Name.clear();
        SkipEntry(TSkipReason::NotWritten); // access denied, disk full
        return false;
    }
    try {
        work.Out = std::make_unique<TLFNFileStream>(
            std::make_unique<platform::TFileStream>(fd, FRunFolder->PathOf(work.Name)), platform::fmCreate,
            FFlushFilesOnClose, static_cast<uint32_t>(FBufferedStreamSize));
        work.Out->SetSize(static_cast<int64_t>(std::min<uint64_t>(file_info->uncompressed_size(), INT64_MAX)));
        work.Out->Seek(0, soBeginning);
    } catch (const std::exception&) {
        SkipEntry(TSkipReason::NotWritten);
        return false;
    }
    return true;
}

bool TUnZip::DecodeEntry(int64_t dataStart, TLFNFileStream* out, bool& haveDecoder)
{
    TLFNFileStream& archive = *theZipFile;
    archive.Seek(dataStart, soBeginning);
    TExtractEntry data;
    data.compression_method = file_info->compression_method();
    data.general_purpose_bit_flag = file_info->general_purpose_bit_flag();
    data.compressed_size = file_info->compressed_size();
    data.uncompressed_size = file_info->uncompressed_size();
    std::function<void(size_t)> progress;
    if (OnProgress) {
        progress = [this, name = file_info->filename()](size_t n) { OnProgress(name, n); };
    }
    TArchiveSource source(
        archive, [this] { CheckCancelAndPause(); }, std::move(progress));
    const std::unique_ptr<TFileSink> fileSink = out ? std::make_unique<TFileSink>(*out) : nullptr;
    TExtractSink& sink = fileSink ? *fileSink : *FMemorySink;
    FRun->StartEntry(data, source, sink);

    bool decoded = true;
    haveDecoder = true;
    try {
        const TCompressionMethod* method = FindCompressionMethod(data.compression_method);
        if (method && method->Decoder) {
            method->Decoder(*FRun, source);
        } else {
            haveDecoder = false;
            if (!FTestMode) {
                HandleMessage(ztUnknownCompressionMethod, ZipText(ztUnknownCompressionMethod), ZipText(ztZipError),
                              platform::MB_OK);
            }
        }
    } catch (const EBiggerThanUncompressed&) {
        decoded = false;
    }
    if (data.compression_method == MethodDeflated && ExpandDeflatedTakesIncompleteCodes() && !EntryPassed(decoded)) {
        decoded = RecheckDeflatedWithZlib(data, dataStart) && decoded;
    }
    return decoded;
}

bool TUnZip::EntryPassed(bool decoded) const
{
    // Beyond the CRC itself the entry must have produced exactly its declared size: an entry that
    // overran it, or that was not decoded at all (a method without decoder), never passes, whatever
    // its stored CRC says.
    return decoded && FRun->Crc() == file_info->crc32() && FRun->Written() == file_info->uncompressed_size();
}

bool TUnZip::FinishFile(int index, const std::string& bare, bool passed, bool haveDecoder, TWorkFile& work)
{
    // The last buffered bytes are written now, so that a disk that fills up on them is noticed.
    if (!work.Out->Flush()) {
        throw ECantWriteUCF(ztCantWriteUCF);
    }
    if (!passed) {
        SkipEntry(haveDecoder ? TSkipReason::Damaged : TSkipReason::Unsupported);
        return false;
    }
    const int handle = work.Out->Handle();
    platform::FileSetDosDateTime(handle, FFileDosTime.value_or(ClampDosDateTime(file_info->last_mod_file_date_time())));
    if (!platform::FileSetPermissions(handle, FinalFileMode(*file_info, FRetainAttributes))) {
        SkipEntry(TSkipReason::NotWritten);
        return false;
    }
    work.Out.reset(); // closed (and flushed to the disk when asked) before it gets its name
    TSkipReason why = TSkipReason::NotWritten;
    if (!CommitFile(index, work.Name, bare, work.Replace, why)) {
        SkipEntry(why);
        return false;
    }
    work.Name.clear();
    return true;
}
