// Encrypt.cpp -- files into a package: a temporary archive, encrypted whole into the package file.
#include "package/PackageOperations.h"

#include "package/OperationProgress.h"
#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "package/TTempArchive.h"
#include "package/TTrailingEncryption.h"
#include "platform/DirectoryHandle.h"
#include "platform/Files.h"
#include "platform/ShownText.h"
#include "platform/WorkerThreads.h"
#include "zip/writer/TZip.h"

namespace {

// "\n\r2 filer fikk nytt navn i pakken fordi andre filer har samme navn: /a/x.txt ble til x_2.txt, ...",
// or nothing when every file kept its name.
std::string RenamedText(const std::vector<TZip::TRenamedFile>& renamed)
{
    if (renamed.empty()) {
        return {};
    }
    constexpr size_t shownNames = 10;
    std::string text = "\n\r" + std::to_string(renamed.size()) +
                       (renamed.size() == 1 ? package_texts::RenamedOne : package_texts::RenamedMany);
    for (size_t i = 0; i < renamed.size() && i < shownNames; ++i) {
        text += (i ? ", " : "") + platform::ShownName(renamed[i].Source) + package_texts::RenamedTo +
                platform::ShownName(renamed[i].Name);
    }
    if (renamed.size() > shownNames) {
        text += package_texts::AndMore + std::to_string(renamed.size() - shownNames) + package_texts::More;
    }
    return text + ".";
}

} // namespace

TPackageResult Encrypt(const std::string& strPassword, const std::string& strOpenFiles, const std::string& strToFile)
{
    return Encrypt(strPassword, Split(strOpenFiles, ";"), strToFile);
}

TPackageResult Encrypt(const std::string& strPassword, const std::vector<std::string>& files,
                       const std::string& strToFile, TOperationProgress* progress)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        ShowPackageMessage(package_texts::ComponentMissing);
        return TPackageResult::ComponentMissing;
    }
    for (const std::string& file : files) {
        const std::string name = platform::ExtractFileName(file);
        if (name.find('\\') != std::string::npos) {
            ShowPackageMessage(std::string(package_texts::EncryptFailed) + package_texts::BackslashInName +
                               platform::ShownName(name));
            return TPackageResult::Failed;
        }
    }
    // The package's folder is opened once, now: its work file and its name are made relative to
    // it, so a folder swapped for a link while the files are packed changes nothing.
    const std::string packagePath = platform::ExpandFileName(strToFile);
    const platform::TDirectoryHandle folder(platform::ExtractFileDir(packagePath));

    // The stages weigh the source bytes (zipping) and the archive's bytes (encrypting); until
    // the archive exists it is taken to be as large as the sources.
    uint64_t sourceBytes = 0;
    for (const std::string& file : files) {
        sourceBytes += platform::RegularFileSize(file);
    }
    if (progress) {
        progress->SetTotal(2 * sourceBytes);
    }

    // The archive holds the plaintext: it goes only to the private temporary folder and is
    // deleted on every path, exceptions included.
    // Deflate grows no file by more than a fraction of a per cent; each entry adds its headers.
    TTempArchive archive("zip", sourceBytes + sourceBytes / 64 + 1024 * (files.size() + 1));
    // The package grows beside its destination under a work name of this operation, so that a
    // start after a kill finds and removes it. When the run may have a second thread, the package
    // is encrypted on it while the archive is written, as far as the archive is final; else (or
    // when that cannot be had) the finished archive is encrypted here.
    SetUpPackageCipher(*crypt, strPassword);
    archive.RecordWorkFolder(folder);
    crypt->WorkFilePrefix = archive.WorkFilePrefix();
    const std::string packageName = platform::ExtractFileName(packagePath);
    std::unique_ptr<TTrailingEncryption> trailing;
    if (platform::WorkerThreads(2) > 1) {
        trailing = crypt->StartEncryption(archive.Path(), folder, packageName);
    }
    auto abandon = [&] {
        trailing.reset(); // its work file goes first, while the archive still exists
        archive.Delete(); // the writer leaves no archive behind; the reservation goes too
    };
    int entries = 0;
    std::vector<TZip::TRenamedFile> renamed;
    try {
        TZip zip;
        zip.SetZipName(archive.Path());
        zip.SetPrivateArchive(true);
        // Every chosen file goes in: entries have no folders, so files of one name from different
        // folders (or names that differ only in case) get names of their own in the package.
        zip.SetRenameDuplicates(true);
        // Each path is one item: the engine takes an item that names an existing file whole.
        zip.SetFilesList(files);
        if (progress) {
            zip.OnProgress = [progress, &zip](const std::string& name, uint64_t bytes) {
                progress->Advance(name, bytes);
                if (progress->CancelRequested()) {
                    zip.CancelTheOperation();
                }
            };
        }
        if (trailing) {
            zip.OnSettled = [&trailing](uint64_t bytes) { trailing->Settle(bytes); };
        }
        entries = zip.Zip();
        renamed = zip.RenamedFiles();
    } catch (const EUserCanceled&) {
        abandon();
        return TPackageResult::Canceled;
    }

    // A package without entries could never be opened again (decryption calls it damaged), so
    // it is a failure, not a success.
    if (entries == 0) {
        abandon();
        ShowPackageMessage(std::string(package_texts::EncryptFailed) + package_texts::NothingPacked);
        return TPackageResult::Failed;
    }

    if (progress) {
        progress->SetDone(sourceBytes);
        progress->SetTotal(sourceBytes + platform::RegularFileSize(archive.Path()));
        crypt->OnProgress = [progress, name = platform::ExtractFileName(strToFile)](uint64_t bytes) {
            progress->Advance(name, bytes);
            return !progress->CancelRequested();
        };
    }
    const int result =
        trailing ? crypt->FinishEncryption(*trailing) : crypt->EncryptFile(archive.Path(), folder, packageName);
    crypt->WorkFilePrefix.clear();
    trailing.reset();
    archive.Delete();
    if (crypt->Stopped()) {
        return TPackageResult::Canceled;
    }
    if (result == 1) {
        if (progress) {
            progress->Finish();
        }
        ShowPackageMessage(std::string(package_texts::Encrypted) + platform::ShownName(strToFile) +
                           RenamedText(renamed));
        return TPackageResult::Done;
    }
    ShowPackageMessage(std::string(package_texts::EncryptFailed) + crypt->LastErrorText());
    return TPackageResult::Failed;
}
