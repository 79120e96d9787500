// Decrypt.cpp -- a package back into files: its archive, decrypted as it is read, tested and extracted.
#include "package/PackageOperations.h"

#include "package/CipherTexts.h"
#include "package/FileLists.h"
#include "package/OperationProgress.h"
#include "package/PackageArchive.h"
#include "package/PackageCipher.h"
#include "package/PackageMessages.h"
#include "package/PackageTexts.h"
#include "package/Requests.h"
#include "package/TDecryptedStream.h"
#include "package/TTempArchive.h"
#include "platform/Clock.h"
#include "platform/CreatedFiles.h"
#include "platform/DirectoryHandle.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/ShownText.h"
#include "zip/records/ZipExceptions.h"
#include "zip/records/ZipRecords.h"
#include "zip/writer/TZip.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Cuts a name to at most max bytes, keeping `tail` (the collision stamp and the extension) whole
// and the cut on a UTF-8 character boundary.
std::string FitName(const std::string& stem, const std::string& tail, size_t max)
{
    if (stem.size() + tail.size() <= max || tail.size() >= max) {
        return stem + tail;
    }
    size_t keep = max - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return stem.substr(0, keep) + tail;
}

// An extension that would not fit beside a stamp is no extension worth keeping.
std::string KeptExtension(const std::string& entryName, size_t max)
{
    const std::string ext = platform::ExtractFileExt(entryName);
    return ext.size() <= max / 2 ? ext : std::string();
}

// A name the file system takes: shortened to max bytes with its extension kept.
std::string FittedName(const std::string& entryName, size_t max)
{
    if (entryName.size() <= max) {
        return entryName;
    }
    const std::string ext = KeptExtension(entryName, max);
    return FitName(entryName.substr(0, entryName.size() - ext.size()), ext, max);
}

// The entry's name with the time stamp before its extension: rapport_2024.01.31_14.05.09.docx.
// A further name for the same entry in the same second gets a number after the stamp (_2, _3 ...).
std::string CollisionName(const std::string& entryName, size_t max, int number)
{
    const std::string ext = KeptExtension(entryName, max);
    const std::string stem = ext.empty() ? platform::ExtractFileName(entryName) : ExtractFileNameEX(entryName);
    std::string stamp = platform::TimeStamp(platform::Now());
    if (number > 1) {
        stamp += "_" + std::to_string(number);
    }
    return FitName(stem, stamp + ext, max);
}

const char* SkipText(TSkipReason reason)
{
    switch (reason) {
    case TSkipReason::Declined:
        return package_texts::SkipDeclined;
    case TSkipReason::UnsafeName:
        return package_texts::SkipUnsafeName;
    case TSkipReason::Unsupported:
        return package_texts::SkipUnsupported;
    case TSkipReason::Damaged:
        return package_texts::SkipDamaged;
    case TSkipReason::NoFreeName:
        return package_texts::SkipNoFreeName;
    default:
        return package_texts::SkipNotWritten;
    }
}

// "3 filer ble ikke pakket ut: a.txt (du svarte nei), b.txt (skadet), c.txt (kunne ikke skrives)."
std::string LeftOutText(const std::vector<TSkippedEntry>& skipped)
{
    std::vector<std::string> items;
    for (const TSkippedEntry& entry : skipped) {
        items.push_back(platform::ShownName(entry.Name) + " (" + SkipText(entry.Reason) + ")");
    }
    return CountedFilesText(items, package_texts::NotExtractedOne, package_texts::NotExtractedMany);
}

// Megabytes with one decimal and a decimal comma (rounded, without overflowing near 2^64).
std::string MegabytesText(uint64_t bytes)
{
    constexpr uint64_t tenth = 104858;
    const uint64_t tenths = bytes / tenth + (bytes % tenth + tenth / 2) / tenth;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " MB";
}

// How many numbered stamped names (_2, _3 ...) an entry may try before it is given up as having
// no free name: far more than same-named entries or a neighbour's planted names in one second.
constexpr int CollisionNumbers = 100;

uint64_t AddSaturated(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The most bytes an entry's compressed data can give: a stored entry its own bytes, a deflated one
// 1032 for each (a length of 258 in two bits, the format's best). None for the other methods,
// whose data the test of the archive judges.
std::optional<uint64_t> MostBytesFrom(int method, uint64_t compressed)
{
    constexpr uint64_t deflateMost = 1032;
    switch (method) {
    case MethodStored:
        return compressed;
    case MethodDeflated:
        return compressed > UINT64_MAX / deflateMost ? UINT64_MAX : compressed * deflateMost;
    default:
        return std::nullopt;
    }
}

// The folder a run extracts into, and its roll-back: the folders made for it and the files it made
// there, by inode. Unless the run is kept, all of that is taken back, at the latest when this
// ends: a cancel, damage, a failing disk and an exception all leave the destination as they found
// it (of the folders made, those that nothing else came into meanwhile: only empty ones go).
class TDestination
{
public:
    // A folder the caller opened.
    explicit TDestination(std::shared_ptr<platform::TDirectoryHandle> folder) : FFolder(std::move(folder)) {}
    // A path that Prepare opens, making the folders it lacks.
    explicit TDestination(std::string path) : FPath(std::move(path)) {}
    ~TDestination()
    {
        if (!FKept) {
            TakeBack();
        }
    }
    TDestination(const TDestination&) = delete;
    TDestination& operator=(const TDestination&) = delete;

    // Opens the folder where the caller has not, each missing folder made relative to the one
    // above it, and starts the record of what the run makes there.
    void Prepare()
    {
        if (!FFolder) {
            FFolder = MakeFolders();
        }
        FCreated = std::make_shared<platform::TCreatedFiles>(FFolder);
    }
    const std::shared_ptr<platform::TDirectoryHandle>& Folder() const { return FFolder; }
    const std::shared_ptr<platform::TCreatedFiles>& Created() const { return FCreated; }

    void TakeBack()
    {
        if (FCreated) {
            FCreated->Discard();
        }
        for (auto made = FMade.rbegin(); made != FMade.rend(); ++made) {
            const std::optional<platform::TFileStatus> now = made->Parent->Status(made->Name);
            if (now && now->Kind == platform::TFileKind::Directory && now->Device == made->Device &&
                now->Inode == made->Inode) {
                made->Parent->RemoveFolder(made->Name);
            }
        }
        FMade.clear();
    }
    void Keep() { FKept = true; }

private:
    struct TMadeFolder
    {
        std::shared_ptr<platform::TDirectoryHandle> Parent;
        std::string Name;
        uint64_t Device = 0;
        uint64_t Inode = 0;
    };

    std::shared_ptr<platform::TDirectoryHandle> MakeFolders()
    {
        // The nearest folder that is there, then the missing ones below it, the highest first.
        std::vector<std::string> missing;
        std::string at = platform::ExcludeTrailingPathDelimiter(FPath);
        while (!at.empty() && at != "/" && !platform::DirectoryExists(at)) {
            missing.push_back(platform::ExtractFileName(at));
            at = platform::ExtractFileDir(at);
        }
        auto folder = std::make_shared<platform::TDirectoryHandle>(at.empty() && FPath.starts_with('/') ? "/" : at);
        for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
            if (name->empty() || *name == "." || *name == "..") {
                folder = std::make_shared<platform::TDirectoryHandle>(*folder, *name);
                continue;
            }
            const bool made = folder->MakeFolder(*name);
            auto below = std::make_shared<platform::TDirectoryHandle>(*folder, *name);
            if (made) {
                const std::optional<platform::TFileStatus> status = below->OwnStatus();
                FMade.push_back({folder, *name, status ? status->Device : 0, status ? status->Inode : 0});
            }
            folder = std::move(below);
        }
        return folder;
    }

    std::string FPath;
    std::shared_ptr<platform::TDirectoryHandle> FFolder;
    std::shared_ptr<platform::TCreatedFiles> FCreated;
    std::vector<TMadeFolder> FMade;
    bool FKept = false;
};

// The names the extracted files get. Anything in the way counts as taken: a link and a folder too,
// which the exclusive link of each finished file finds. A folder entry (no name) and the names "."
// and ".." stay as they are; the extractor never writes them. A taken name, whether it was there
// before the run or an earlier entry of the run took it, is never replaced and nothing is asked:
// the file gets the stamped name, and when that is taken too (a same-named entry in the same
// second, or someone else's file) the next number. A name longer than the folder takes is cut.
class TNamingPolicy
{
public:
    TNamingPolicy(TZip& zip, size_t nameMax) : FZip(zip), FNameMax(nameMax)
    {
        const int count = zip.Count();
        FOriginals.resize(static_cast<size_t>(count));
        FNextNumbers.assign(static_cast<size_t>(count), 1);
        for (int i = 0; i < count; ++i) {
            FOriginals[static_cast<size_t>(i)] = zip.Filename(i);
        }
        zip.OnEntryStart = [this](int i) { EntryStarts(i); };
        zip.OnNameTaken = [this](int i, const std::string&, int) { return NextName(i); };
        zip.OnFilePlaced = [this](int i, const std::string& name) { FilePlaced(i, name); };
    }
    ~TNamingPolicy()
    {
        FZip.OnEntryStart = nullptr;
        FZip.OnNameTaken = nullptr;
        FZip.OnFilePlaced = nullptr;
    }
    TNamingPolicy(const TNamingPolicy&) = delete;
    TNamingPolicy& operator=(const TNamingPolicy&) = delete;

    // The entry's name in the package.
    const std::string& Original(int i) const { return FOriginals[static_cast<size_t>(i)]; }
    // The files that got another name than their own (a shortened one aside), in the reader's order.
    const std::vector<TRenamedFile>& Renamed() const { return FRenamed; }

private:
    void EntryStarts(int i)
    {
        const std::string& original = Original(i);
        if (!original.empty() && original != "." && original != "..") {
            const std::string name = FittedName(original, FNameMax);
            if (name != original) {
                FZip.SetFilename(i, name);
            }
        }
        // Every file this run writes gets the extraction time.
        FZip.SetFileDosTime(platform::DosDateTimeFromUnix(platform::NowUnix()));
    }
    void FilePlaced(int i, const std::string& name)
    {
        if (name != FittedName(Original(i), FNameMax)) {
            FRenamed.push_back({Original(i), name});
        }
    }
    std::string NextName(int i)
    {
        int& number = FNextNumbers[static_cast<size_t>(i)];
        return number > CollisionNumbers ? std::string() : CollisionName(Original(i), FNameMax, number++);
    }

    TZip& FZip;
    size_t FNameMax;
    std::vector<std::string> FOriginals;
    std::vector<int> FNextNumbers;
    std::vector<TRenamedFile> FRenamed;
};

// One decryption: the package's archive read through the cipher, then its destination, the
// extraction and the verdict, each a step of its own.
class TDecryption
{
public:
    TDecryption(TCryptComponent& crypt, std::string package, TDestination& destination, TOperationProgress* progress)
        : FCrypt(crypt), FPackage(std::move(package)), FDestination(destination), FProgress(progress)
    {
    }

    TPackageResult Run()
    {
        if (!OpenArchive()) {
            return FStream ? ReportUnsoundPackage(FZip, *FStream) : TPackageResult::Failed;
        }
        if (!DeclaredSizesFit()) {
            return ReportUnsoundPackage(FZip, *FStream);
        }
        FDestination.Prepare();
        if (!ClearedForWriting(*FDestination.Folder())) {
            return TPackageResult::Failed;
        }
        if (!RoomForTheFiles()) {
            return FUnsound ? Unsound() : TPackageResult::Failed;
        }
        TNamingPolicy names(FZip, FDestination.Folder()->NameMax());
        if (const std::optional<TPackageResult> failed = Extract()) {
            return *failed;
        }
        return Verdict(names);
    }

private:
    // The archive is read straight from the package, decrypted as it is read: no plaintext archive
    // exists anywhere. False when the package cannot be read or its layout is not sound.
    bool OpenArchive()
    {
        FStream = OpenPackageArchive(FCrypt, FPackage);
        if (!FStream) {
            return false;
        }
        FZip.SetArchiveStream(FStream);
        if (FProgress) {
            // The archive is read once: each entry is checked as it is extracted.
            FProgress->SetTotal(static_cast<uint64_t>(FStream->GetSize()));
            FZip.OnProgress = [this](const std::string& name, uint64_t bytes) {
                FProgress->Advance(name, bytes);
                if (FProgress->CancelRequested()) {
                    FZip.CancelTheOperation();
                }
            };
        }
        return SoundPackageLayout(FZip); // the entries' data is judged as it is extracted
    }

    // Before anything is written: no entry may declare more bytes than its data can give, and the
    // sizes are summed without wrapping (a sum past 2^64 stays there).
    bool DeclaredSizesFit()
    {
        for (int i = 0; i < FZip.Count(); ++i) {
            const std::optional<uint64_t> most =
                FZip.IsEncrypted(i) ? std::nullopt : MostBytesFrom(FZip.CompressMethod(i), FZip.CompressedSize(i));
            if (most && FZip.UnCompressedSize(i) > *most) {
                return false;
            }
            FNeeded = AddSaturated(FNeeded, FZip.UnCompressedSize(i));
        }
        return true;
    }

    // The destination can hold the declared sizes, or says so; a damaged archive says so first,
    // as it always has.
    bool RoomForTheFiles()
    {
        const int64_t free = FDestination.Folder()->FreeBytes();
        if (free < 0 || FNeeded <= static_cast<uint64_t>(free)) {
            return true;
        }
        if (!OpenSoundPackageArchive(FZip, false)) {
            FUnsound = true;
            return false;
        }
        FDestination.TakeBack();
        ShowPackageMessage(std::string(package_texts::NoSpace) + "Filene trenger " + MegabytesText(FNeeded) +
                           ", ledig er " + MegabytesText(static_cast<uint64_t>(free)) + ".");
        return false;
    }

    // Every entry in one run, in the reader's order, each checked as it is inflated. An answer
    // when the run failed (and was taken back), none when it went through.
    std::optional<TPackageResult> Extract()
    {
        const std::shared_ptr<platform::TDirectoryHandle>& folder = FDestination.Folder();
        FZip.SetDestDir(folder->Path());
        FZip.SetDestFolder(folder);
        // What the run makes there, by inode: a cancel or a damaged entry takes back exactly that.
        FZip.SetCreatedFiles(FDestination.Created());
        // The work files carry the reservation's name, so that the next start finds those of a
        // killed run.
        FArchive.RecordWorkFolder(*folder);
        FZip.SetWorkFilePrefix(FArchive.WorkFilePrefix());
        FZip.SetCheckEveryEntry(true);
        for (int i = 0; i < FZip.Count(); ++i) {
            FZip.SetSelected(i, true);
        }
        try {
            FZip.UnZipSelected();
        } catch (const EUserCanceled&) {
            throw;
        } catch (const platform::Exception& e) {
            return Failure(e);
        }
        if (FZip.FoundDamage()) {
            return Unsound();
        }
        return std::nullopt;
    }

    // An exception ended the extraction. Damaged data ends the run as a test of the archive would
    // have; a package that changed or could not be read while it was read (it was sound when it
    // was opened), or a destination that failed, takes back what the run wrote and says which.
    TPackageResult Failure(const platform::Exception& e)
    {
        if (FStream->Shrank()) {
            FDestination.TakeBack();
            ShowPackageMessage(package_texts::PackageChangedStart + cipher_texts::Quoted(FPackage) +
                               package_texts::PackageChangedEnd + package_texts::NothingExtracted);
            return TPackageResult::Failed;
        }
        if (FStream->Failed() || !OpenSoundPackageArchive(FZip, false)) {
            return Unsound();
        }
        FDestination.TakeBack();
        const auto* zipError = dynamic_cast<const EZipException*>(&e);
        const std::string why =
            zipError && zipError->SystemError() != 0 ? platform::ErrnoText(zipError->SystemError()) : e.what();
        ShowPackageMessage(package_texts::WriteFailedIn + cipher_texts::Quoted(FDestination.Folder()->Path()) + ": " +
                           why + "." + package_texts::NothingExtracted);
        return TPackageResult::Failed;
    }

    // A damaged archive leaves the destination as it found it, before the damaged message.
    TPackageResult Unsound()
    {
        FDestination.TakeBack();
        return ReportUnsoundPackage(FZip, *FStream);
    }

    TPackageResult Verdict(const TNamingPolicy& names)
    {
        std::vector<TSkippedEntry> skipped;
        bool lost = false;
        for (TSkippedEntry entry : FZip.SkippedEntries()) {
            entry.Name = names.Original(entry.Index);
            lost = lost || entry.Reason != TSkipReason::Declined;
            skipped.push_back(std::move(entry));
        }
        FDestination.Keep();
        if (FProgress) {
            FProgress->Finish();
        }
        std::string message = package_texts::Decrypted;
        if (!names.Renamed().empty()) {
            message += "\n\r" + CountedFilesText(RenamedItems(names.Renamed()), package_texts::DecryptRenamedOne,
                                                 package_texts::DecryptRenamedMany);
        }
        if (!skipped.empty()) {
            message += "\n\r" + LeftOutText(skipped);
        }
        ShowPackageMessage(message);
        return lost ? TPackageResult::Incomplete : TPackageResult::Done;
    }

    TCryptComponent& FCrypt;
    std::string FPackage;
    TDestination& FDestination;
    TOperationProgress* FProgress;
    // The reservation stays for the run, for the names of the work files.
    TTempArchive FArchive{".zip"};
    std::shared_ptr<TDecryptedStream> FStream;
    TZip FZip;
    uint64_t FNeeded = 0;
    bool FUnsound = false;
};

TPackageResult DecryptInto(const std::string& strPassword, const std::string& strOpenFile, TDestination& destination,
                           TOperationProgress* progress)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        ShowPackageMessage(package_texts::ComponentMissing);
        return TPackageResult::ComponentMissing;
    }
    SetUpPackageCipher(*crypt, strPassword);
    try {
        return TDecryption(*crypt, strOpenFile, destination, progress).Run();
    } catch (const EUserCanceled&) {
        // The archive is gone with the unwinding; the files and folders the run made go now, and
        // only they.
        destination.TakeBack();
        return TPackageResult::Canceled;
    }
}

} // namespace

TPackageResult Decrypt(const std::string& strPassword, const std::string& strOpenFile, const std::string& strToFolder,
                       TOperationProgress* progress)
{
    TDestination destination(strToFolder);
    return DecryptInto(strPassword, strOpenFile, destination, progress);
}

TPackageResult Decrypt(const std::string& strPassword, const std::string& strOpenFile,
                       std::shared_ptr<platform::TDirectoryHandle> folder, TOperationProgress* progress)
{
    TDestination destination(std::move(folder));
    return DecryptInto(strPassword, strOpenFile, destination, progress);
}
