// Decrypt.cpp -- a package back into files: its archive, decrypted as it is read, tested and extracted.
#include "package/PackageOperations.h"

#include "package/OperationProgress.h"
#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "package/TDecryptedStream.h"
#include "package/TTempArchive.h"
#include "platform/Clock.h"
#include "platform/CreatedFiles.h"
#include "platform/DirectoryHandle.h"
#include "platform/Files.h"
#include "platform/ShownText.h"
#include "zip/writer/TZip.h"

#include <memory>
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
    constexpr size_t shownNames = 10;
    std::string text = std::to_string(skipped.size()) +
                       (skipped.size() == 1 ? package_texts::NotExtractedOne : package_texts::NotExtractedMany);
    for (size_t i = 0; i < skipped.size() && i < shownNames; ++i) {
        text += (i ? ", " : "") + platform::ShownName(skipped[i].Name) + " (" + SkipText(skipped[i].Reason) + ")";
    }
    if (skipped.size() > shownNames) {
        text += package_texts::AndMore + std::to_string(skipped.size() - shownNames) + package_texts::More;
    }
    return text + ".";
}

// Megabytes with one decimal and a decimal comma.
std::string MegabytesText(uint64_t bytes)
{
    const uint64_t tenths = (bytes + 52428) / 104858;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " MB";
}

// How many numbered stamped names (_2, _3 ...) an entry may try before it is given up as having
// no free name: far more than same-named entries or a neighbour's planted names in one second.
constexpr int CollisionNumbers = 100;

// The archive's layout is sound: entries, a directory that the end record describes, local
// headers where it says and nothing overlapping, and no directory rebuilt from the local headers
// (entries can go missing that way without any CRC failing). The entries' data is judged as it
// is extracted. Engine failures count as damage; the user's stop reaches the caller.
bool SoundLayout(TZip& zip)
{
    try {
        return zip.CheckArchiveLayout() && !zip.ImproperZip();
    } catch (const EUserCanceled&) {
        throw;
    } catch (const platform::Exception&) {
        return false;
    }
}

TPackageResult DecryptRun(const std::string& strPassword, const std::string& strOpenFile,
                          const std::string& strToFolder, TOperationProgress* progress,
                          std::shared_ptr<platform::TCreatedFiles>& created)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        ShowPackageMessage(package_texts::ComponentMissing);
        return TPackageResult::ComponentMissing;
    }
    SetUpPackageCipher(*crypt, strPassword);

    // The archive is read straight from the package, decrypted as it is read: no plaintext
    // archive exists anywhere. The reservation stays, for the names of the work files.
    TTempArchive archive(".zip");
    const std::shared_ptr<TDecryptedStream> stream = OpenPackageArchive(*crypt, strOpenFile);
    if (!stream) {
        return TPackageResult::Failed;
    }

    TZip zip;
    zip.SetArchiveStream(stream);
    zip.SetDestDir(strToFolder);
    if (progress) {
        // The archive is read once: each entry is checked as it is extracted.
        progress->SetTotal(static_cast<uint64_t>(stream->GetSize()));
        zip.OnProgress = [progress, &zip](const std::string& name, uint64_t bytes) {
            progress->Advance(name, bytes);
            if (progress->CancelRequested()) {
                zip.CancelTheOperation();
            }
        };
    }
    if (!SoundLayout(zip)) {
        return ReportUnsoundPackage(zip, *stream);
    }

    // The destination is opened once; every name below is created, checked and moved relative to
    // it, so swapping the folder for a link during the run changes nothing.
    // The folders made for the run, the deepest first.
    std::vector<std::string> foldersMade;
    for (std::string at = platform::ExcludeTrailingPathDelimiter(strToFolder);
         !at.empty() && at != "/" && !platform::DirectoryExists(at); at = platform::ExtractFileDir(at)) {
        foldersMade.push_back(at);
    }
    if (!foldersMade.empty()) {
        platform::ForceDirectories(strToFolder);
    }
    auto folder = std::make_shared<platform::TDirectoryHandle>(strToFolder);
    // A damaged archive leaves the destination as it found it, the folders made for it included
    // (those that nothing else came into meanwhile: only empty folders are removed).
    auto unsound = [&] {
        if (created) {
            created->Discard();
        }
        for (const std::string& made : foldersMade) {
            platform::RemoveDir(made);
        }
        return ReportUnsoundPackage(zip, *stream);
    };

    const int count = zip.Count();
    uint64_t needed = 0;
    for (int i = 0; i < count; ++i) {
        needed += zip.UnCompressedSize(i);
    }
    const int64_t free = folder->FreeBytes();
    if (free >= 0 && needed > static_cast<uint64_t>(free)) {
        // A damaged archive says so before the disk is found too small, as it always has.
        if (!OpenSoundPackageArchive(zip, false)) {
            return unsound();
        }
        ShowPackageMessage(std::string(package_texts::NoSpace) + "Filene trenger " + MegabytesText(needed) +
                           ", ledig er " + MegabytesText(static_cast<uint64_t>(free)) + ".");
        return TPackageResult::Failed;
    }

    zip.SetDestFolder(folder);
    // What the run makes there, by inode: a cancel or a damaged entry takes back exactly that.
    created = std::make_shared<platform::TCreatedFiles>(folder);
    zip.SetCreatedFiles(created);
    // The work files carry the reservation's name, so that the next start finds those of a killed run.
    archive.RecordWorkFolder(*folder);
    zip.SetWorkFilePrefix(archive.WorkFilePrefix());
    zip.SetCheckEveryEntry(true);

    // Every entry in one run, in the reader's order. Anything in the way counts as taken: a link
    // and a folder too, which the exclusive link of each finished file finds. A folder entry (no
    // name) and the names "." and ".." stay as they are; the extractor never writes them. A taken
    // name, whether it was there before the run or an earlier entry of the run took it, is never
    // replaced and nothing is asked: the file gets the stamped name, and when that is taken too
    // (a same-named entry in the same second, or someone else's file) the next number.
    const size_t nameMax = folder->NameMax();
    std::vector<std::string> originals(static_cast<size_t>(count));
    std::vector<int> nextNumbers(static_cast<size_t>(count), 1);
    for (int i = 0; i < count; ++i) {
        originals[static_cast<size_t>(i)] = zip.Filename(i);
        zip.SetSelected(i, true);
    }
    zip.OnEntryStart = [&](int i) {
        const std::string& original = originals[static_cast<size_t>(i)];
        if (!original.empty() && original != "." && original != "..") {
            const std::string name = FittedName(original, nameMax);
            if (name != original) {
                zip.SetFilename(i, name);
            }
        }
        // Every file this run writes gets the extraction time.
        zip.SetFileDosTime(platform::DosDateTimeFromUnix(platform::NowUnix()));
    };
    zip.OnNameTaken = [&](int i, const std::string&, int) {
        int& number = nextNumbers[static_cast<size_t>(i)];
        return number > CollisionNumbers ? std::string()
                                         : CollisionName(originals[static_cast<size_t>(i)], nameMax, number++);
    };
    try {
        zip.UnZipSelected();
    } catch (const EUserCanceled&) {
        throw;
    } catch (const platform::Exception&) {
        // Damaged data ends the run as a test of the archive would have. Anything else goes on to
        // the caller as before, with what was extracted left in place: a failing disk, or a
        // package that changed while it was read (it was sound when it was opened).
        if (!stream->Shrank() && !OpenSoundPackageArchive(zip, false)) {
            return unsound();
        }
        throw;
    }
    if (zip.FoundDamage()) {
        return unsound();
    }

    std::vector<TSkippedEntry> skipped;
    bool lost = false;
    for (TSkippedEntry entry : zip.SkippedEntries()) {
        entry.Name = originals[static_cast<size_t>(entry.Index)];
        lost = lost || entry.Reason != TSkipReason::Declined;
        skipped.push_back(std::move(entry));
    }
    if (progress) {
        progress->Finish();
    }
    if (skipped.empty()) {
        ShowPackageMessage(package_texts::Decrypted);
    } else {
        ShowPackageMessage(std::string(package_texts::Decrypted) + "\n\r" + LeftOutText(skipped));
    }
    return lost ? TPackageResult::Incomplete : TPackageResult::Done;
}

} // namespace

TPackageResult Decrypt(const std::string& strPassword, const std::string& strOpenFile, const std::string& strToFolder,
                       TOperationProgress* progress)
{
    std::shared_ptr<platform::TCreatedFiles> created;
    try {
        return DecryptRun(strPassword, strOpenFile, strToFolder, progress, created);
    } catch (const EUserCanceled&) {
        // The archive is gone with the unwinding; the files the run made go now, and only they.
        if (created) {
            created->Discard();
        }
        return TPackageResult::Canceled;
    }
}
