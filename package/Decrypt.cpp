// Decrypt.cpp -- a package back into files: decrypted into a temporary archive, tested, extracted.
#include "package/PackageOperations.h"

#include "package/OperationProgress.h"
#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "package/TTempArchive.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "zip/writer/TZip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

uint64_t FileSize(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The files one run extracts. Unless the run keeps them, they are deleted when it leaves, so a
// cancelled run takes away what it wrote, and only that: every target is a name that was free
// when its entry began.
class TRunFiles
{
public:
    TRunFiles() = default;
    ~TRunFiles()
    {
        for (const std::string& path : FPaths) {
            platform::DeleteFile(path);
        }
    }
    TRunFiles(const TRunFiles&) = delete;
    TRunFiles& operator=(const TRunFiles&) = delete;

    void Add(const std::string& path)
    {
        if (!platform::PathExists(path)) {
            FPaths.push_back(path);
        }
    }
    void Keep() { FPaths.clear(); }

private:
    std::vector<std::string> FPaths;
};

TPackageResult DecryptRun(const std::string& strPassword, const std::string& strOpenFile,
                          const std::string& strToFolder, TOperationProgress* progress)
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
    // The stages weigh the package (decrypting), then the archive twice (testing, extracting);
    // until the archive exists it is taken to be as large as the package.
    const uint64_t packageBytes = FileSize(strOpenFile);
    if (progress) {
        progress->SetTotal(3 * packageBytes);
        crypt->OnProgress = [progress, name = platform::ExtractFileName(strOpenFile)](uint64_t bytes) {
            progress->Advance(name, bytes);
            return !progress->CancelRequested();
        };
    }
    if (!DecryptPackageInto(*crypt, strOpenFile, archive.Path())) {
        return crypt->Stopped() ? TPackageResult::Canceled : TPackageResult::Failed;
    }

    TZip zip;
    zip.SetZipName(archive.Path());
    zip.SetDestDir(strToFolder);
    TRunFiles runFiles;
    if (progress) {
        const uint64_t archiveBytes = FileSize(archive.Path());
        progress->SetDone(packageBytes);
        progress->SetTotal(packageBytes + 2 * archiveBytes);
        zip.OnProgress = [progress, &zip](const std::string& name, uint64_t bytes) {
            progress->Advance(name, bytes);
            if (progress->CancelRequested()) {
                zip.CancelTheOperation();
            }
        };
    }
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
        runFiles.Add(strToFolder + "/" + zip.Filename(i));
        // Only a file this run wrote gets the extraction time; a skipped entry leaves the file
        // that was already there as it was.
        if (zip.UnZipSelected() > 0) {
            StampNow(strToFolder + "/" + zip.Filename(i));
        }
        zip.SetSelected(i, false);
    }
    runFiles.Keep();
    archive.Delete();
    if (progress) {
        progress->Finish();
    }
    ShowPackageMessage(package_texts::Decrypted);
    return TPackageResult::Done;
}

} // namespace

TPackageResult Decrypt(const std::string& strPassword, const std::string& strOpenFile, const std::string& strToFolder,
                       TOperationProgress* progress)
{
    try {
        return DecryptRun(strPassword, strOpenFile, strToFolder, progress);
    } catch (const EUserCanceled&) {
        // The run's files and its archive are gone with the unwinding.
        return TPackageResult::Canceled;
    }
}
