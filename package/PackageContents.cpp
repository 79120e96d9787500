// PackageContents.cpp -- the archive of a package, read or tested through its decrypting stream.
#include "package/PackageContents.h"

#include "package/PackageArchive.h"
#include "package/PackageCipher.h"
#include "package/PackageMessages.h"
#include "package/PackageTexts.h"
#include "package/TDecryptedStream.h"
#include "platform/Exception.h"
#include "platform/Stream.h"
#include "zip/writer/TZip.h"

#include <functional>
#include <memory>

namespace {

// Opens the package as its decrypted archive and hands it to `inspect`, which answers whether the
// archive is sound. Engine failures while inspecting mean a damaged package, as in Decrypt;
// anything else (an interruption, say) goes on to the caller. Nothing is written anywhere.
TPackageResult WithDecryptedArchive(const std::string& password, const std::string& package,
                                    const std::function<bool(TZip&)>& inspect)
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
    try {
        sound = inspect(zip);
    } catch (const platform::Exception&) {
        // an engine failure: the package is damaged, or holds what the engine cannot decode
    }
    return sound ? TPackageResult::Done : ReportUnsoundPackage(zip, *archive);
}

} // namespace

TPackageResult ListPackage(const std::string& strPassword, const std::string& strOpenFile,
                           std::vector<TPackageEntry>& entries)
{
    entries.clear();
    return WithDecryptedArchive(strPassword, strOpenFile, [&entries](TZip& zip) {
        if (!OpenSoundPackageArchive(zip)) {
            return false;
        }
        for (int i = 0; i < zip.Count(); ++i) {
            TPackageEntry entry;
            entry.Name = zip.FullName(i);
            entry.Size = zip.UnCompressedSize(i);
            entry.PackedSize = zip.CompressedSize(i);
            entry.Method = zip.CompressMethod(i);
            entry.MethodName = zip.CompressMethodStr(i);
            entry.Time = zip.DateTime(i);
            entry.Crc = zip.Crc(i);
            entries.push_back(std::move(entry));
        }
        return !entries.empty();
    });
}

TPackageResult TestPackage(const std::string& strPassword, const std::string& strOpenFile, int& count)
{
    count = 0;
    return WithDecryptedArchive(strPassword, strOpenFile, [&count](TZip& zip) {
        const bool sound = OpenSoundPackageArchive(zip, false);
        count = zip.Count();
        return sound;
    });
}
