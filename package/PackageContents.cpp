// PackageContents.cpp -- the archive of a package, read or tested through its decrypting stream.
#include "package/PackageContents.h"

#include "package/PackageArchive.h"
#include "package/PackageCipher.h"
#include "package/PackageMessages.h"
#include "package/PackageTexts.h"
#include "package/TDecryptedStream.h"
#include "platform/Exception.h"
#include "platform/Stream.h"
#include "zip/extract/CompressionMethods.h"
#include "zip/writer/TZip.h"

#include <functional>
#include <memory>

namespace {

// Opens the package as its decrypted archive and hands it to `inspect`, which answers whether the
// archive is sound, and when not may give the entries a test found failing. Engine failures while
// inspecting mean a damaged package, as in Decrypt; anything else (an interruption, say) goes on
// to the caller. Nothing is written anywhere.
TPackageResult WithDecryptedArchive(const std::string& password, const std::string& package,
                                    const std::function<bool(TZip&, std::vector<TSkippedEntry>*&)>& inspect)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        ShowPackageMessage(package_texts::ComponentMissing);
        return TPackageResult::ComponentMissing;
    }
    SetUpPackageCipher(*crypt, password);

    const std::shared_ptr<TDecryptedStream> archive = OpenPackageArchive(*crypt, package);
    if (!archive) {
        return TPackageResult::Failed;
    }
    TZip zip;
    zip.SetArchiveStream(archive);
    bool sound = false;
    std::vector<TSkippedEntry>* tested = nullptr;
    try {
        sound = inspect(zip, tested);
    } catch (const platform::Exception&) {
        // an engine failure: the package is damaged
        tested = nullptr;
    }
    return sound ? TPackageResult::Done : ReportUnsoundPackage(zip, *archive, tested);
}

} // namespace

TPackageResult ListPackage(const std::string& strPassword, const std::string& strOpenFile,
                           std::vector<TPackageEntry>& entries, std::string& comment)
{
    entries.clear();
    comment.clear();
    return WithDecryptedArchive(strPassword, strOpenFile, [&](TZip& zip, std::vector<TSkippedEntry>*&) {
        // The directory alone: what it says must add up, and nothing is decoded.
        if (!SoundPackageLayout(zip)) {
            return false;
        }
        for (int i = 0; i < zip.Count(); ++i) {
            TPackageEntry entry;
            entry.Name = zip.FullName(i);
            entry.Size = zip.UnCompressedSize(i);
            entry.PackedSize = zip.CompressedSize(i);
            entry.Method = zip.CompressMethod(i);
            entry.MethodName = CompressionMethodName(entry.Method);
            entry.Time = zip.DateTime(i);
            entry.Crc = zip.Crc(i);
            entry.Folder = zip.IsFolder(i);
            entry.Unreadable = UnreadableEntryReason(zip, i);
            entry.Comment = zip.FileComment(i);
            entries.push_back(std::move(entry));
        }
        comment = zip.ZipComment();
        return !entries.empty();
    });
}

TPackageResult ListPackage(const std::string& strPassword, const std::string& strOpenFile,
                           std::vector<TPackageEntry>& entries)
{
    std::string comment;
    return ListPackage(strPassword, strOpenFile, entries, comment);
}

TPackageResult TestPackage(const std::string& strPassword, const std::string& strOpenFile, int& count)
{
    count = 0;
    std::vector<TSkippedEntry> faults;
    return WithDecryptedArchive(strPassword, strOpenFile, [&](TZip& zip, std::vector<TSkippedEntry>*& tested) {
        if (!SoundPackageLayout(zip)) {
            return false;
        }
        zip.TestEveryEntry();
        for (int i = 0; i < zip.Count(); ++i) {
            count += zip.IsFolder(i) ? 0 : 1;
        }
        faults = zip.SkippedEntries();
        tested = &faults;
        return faults.empty();
    });
}
