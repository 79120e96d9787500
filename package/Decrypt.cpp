// Decrypt.cpp -- a package back into files: decrypted into a temporary archive, tested, extracted.
#include "package/PackageOperations.h"

#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "package/TTempArchive.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "zip/writer/TZip.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Stamps the extraction time on a file. The file must open for writing; a read-only file keeps
// the time stored in the archive.
void StampNow(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    platform::FileSetDosDateTime(fd, platform::DosDateTimeFromUnix(platform::NowUnix()));
    close(fd);
}

// The entry's name with the time stamp before its extension: rapport_2024.01.31_14.05.09.docx.
std::string CollisionName(const std::string& entryName)
{
    return ExtractFileNameEX(entryName) + platform::TimeStamp(platform::Now()) + platform::ExtractFileExt(entryName);
}

} // namespace

TPackageResult Decrypt(const std::string& strPassword, const std::string& strOpenFile, const std::string& strToFolder)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        ShowPackageMessage(package_texts::ComponentMissing);
        return TPackageResult::ComponentMissing;
    }
    SetUpPackageCipher(*crypt, strPassword);

    // The decrypted archive is the package's plaintext: deleted on every path, also when an
    // exception leaves the extraction.
    TTempArchive archive(".zip");
    if (!DecryptPackageInto(*crypt, strOpenFile, archive.Path())) {
        return TPackageResult::Failed;
    }

    TZip zip;
    zip.SetZipName(archive.Path());
    zip.SetDestDir(strToFolder);
    const bool sound = OpenSoundPackageArchive(zip);
    if (!sound) {
        const TPackageResult result = ReportUnsoundArchive(zip);
        archive.Delete();
        return result;
    }

    const int count = zip.Count();
    for (int i = 0; i < count; ++i) {
        zip.SetSelected(i, true);
        // Anything in the way counts as taken: a link, so nothing is ever written through it, and a
        // folder, which the entry could not replace. A folder entry (no name) and the names "." and
        // ".." stay as they are; the extractor never writes them.
        const std::string name = zip.Filename(i);
        if (!name.empty() && name != "." && name != ".." && platform::PathExists(strToFolder + "/" + name)) {
            zip.SetFilename(i, CollisionName(zip.Filename(i)));
        }
        // Only a file this run wrote gets the extraction time; a skipped entry leaves the file
        // that was already there as it was.
        if (zip.UnZipSelected() > 0) {
            StampNow(strToFolder + "/" + zip.Filename(i));
        }
        zip.SetSelected(i, false);
    }
    archive.Delete();
    ShowPackageMessage(package_texts::Decrypted);
    return TPackageResult::Done;
}
