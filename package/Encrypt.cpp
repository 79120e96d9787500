// Encrypt.cpp -- files into a package: a temporary archive, encrypted whole into the package file.
#include "package/PackageOperations.h"

#include "package/CipherTexts.h"
#include "package/FileLists.h"
#include "package/OperationProgress.h"
#include "package/PackageCipher.h"
#include "package/PackageMessages.h"
#include "package/PackageTexts.h"
#include "package/Requests.h"
#include "package/TDecryptedStream.h"
#include "package/TPackageCheck.h"
#include "package/TTempArchive.h"
#include "package/TTrailingEncryption.h"
#include "platform/DirectoryHandle.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/ShownText.h"
#include "platform/UserInterface.h"
#include "platform/WorkerThreads.h"
#include "zip/records/ZipExceptions.h"
#include "zip/writer/TZip.h"

namespace {

// "\n\r2 filer fikk nytt navn i pakken fordi andre filer har samme navn: /a/x.txt ble til x_2.txt, ...",
// or nothing when every file kept its name.
std::string RenamedText(const std::vector<TZip::TRenamedFile>& renamed)
{
    if (renamed.empty()) {
        return {};
    }
    return "\n\r" + CountedFilesText(RenamedItems(renamed), package_texts::RenamedOne, package_texts::RenamedMany);
}

// A package without one of the files it was asked for is no success: the files are named, each
// with its reason ("Kryptering feilet: 1 fil kunne ikke pakkes: /a/x.txt (ingen lesetilgang)."),
// or, when nothing was named at all, "Ingen filer ble pakket."
std::string NotPackedText(const std::vector<TZip::TMissedFile>& missed)
{
    return std::string(package_texts::EncryptFailed) +
           (missed.empty()
                ? std::string(package_texts::NothingPacked)
                : CountedFilesText(MissedItems(missed), package_texts::NotPackedOne, package_texts::NotPackedMany));
}

// The package is read back by this many threads at most, besides the calling one.
constexpr unsigned CheckThreads = 4;

// Streams of the package's work file for the check's threads: none with one thread.
std::vector<std::unique_ptr<TDecryptedStream>> CheckStreams(TCryptComponent& crypt, int workFile,
                                                            const std::string& name)
{
    std::vector<std::unique_ptr<TDecryptedStream>> streams;
    const unsigned threads = platform::WorkerThreads(CheckThreads);
    for (unsigned i = 0; threads > 1 && i < threads && workFile >= 0; ++i) {
        std::unique_ptr<TDecryptedStream> stream = crypt.OpenWritten(workFile, name);
        if (!stream) {
            break; // the calling thread checks what no thread takes
        }
        streams.push_back(std::move(stream));
    }
    return streams;
}

} // namespace

TPackageResult Encrypt(const std::string& strPassword, const std::string& strOpenFiles, const std::string& strToFile)
{
    return Encrypt(strPassword, Split(strOpenFiles, ";"), strToFile);
}

namespace {

// One encryption: the package started beside its destination, the files packed into the private
// archive (and encrypted behind it as far as it is final), the package finished; each a step.
class TEncryption
{
public:
    TEncryption(TCryptComponent& crypt, const std::vector<std::string>& files,
                std::shared_ptr<platform::TDirectoryHandle> folder, std::string name, std::string shown,
                TOperationProgress* progress)
        : FCrypt(crypt), FFiles(files), FFolder(std::move(folder)), FName(std::move(name)),
          FShown(shown.empty() ? FFolder->PathOf(FName) : std::move(shown)), FProgress(progress),
          FSourceBytes(SourceBytes(files)),
          // Deflate grows no file by more than a fraction of a per cent; each entry adds its headers.
          FArchive("zip", FSourceBytes + FSourceBytes / 64 + 1024 * (files.size() + 1))
    {
    }

    TPackageResult Run(const std::string& strPassword)
    {
        if (!ClearedForWriting(*FFolder)) {
            return TPackageResult::Failed;
        }
        StartPackage(strPassword);
        int entries = 0;
        try {
            entries = Pack();
        } catch (const EUserCanceled&) {
            Abandon();
            return TPackageResult::Canceled;
        } catch (const platform::Exception& failure) {
            // The temporary archive could not be written (a full disk, a failing one): said in
            // the program's words, with the file it was.
            const std::string why = cipher_texts::EngineFailure(failure, FArchive.Path());
            Abandon();
            ShowPackageMessage(std::string(package_texts::EncryptFailed) + why);
            return TPackageResult::Failed;
        }
        // A package without entries could never be opened again (decryption calls it damaged),
        // and one without a file the user chose is not what was asked for: either is a failure.
        if (entries == 0 || !FMissed.empty()) {
            Abandon();
            ShowPackageMessage(NotPackedText(FMissed));
            return TPackageResult::Failed;
        }
        return Finish();
    }

private:
    static uint64_t SourceBytes(const std::vector<std::string>& files)
    {
        uint64_t bytes = 0;
        for (const std::string& file : files) {
            bytes += platform::RegularFileSize(file);
        }
        return bytes;
    }

    // The stages weigh the source bytes (zipping) and the archive's bytes (encrypting); until the
    // archive exists it is taken to be as large as the sources. The package grows beside its
    // destination under a work name of this operation, so that a start after a kill finds and
    // removes it. When the run may have a second thread, the package is encrypted on it while the
    // archive is written, as far as the archive is final; else (or when that cannot be had) the
    // finished archive is encrypted in Finish.
    void StartPackage(const std::string& strPassword)
    {
        if (FProgress) {
            FProgress->SetTotal(2 * FSourceBytes);
        }
        SetUpPackageCipher(FCrypt, strPassword);
        FArchive.RecordWorkFolder(*FFolder);
        FCrypt.WorkFilePrefix = FArchive.WorkFilePrefix();
        if (platform::WorkerThreads(2) > 1) {
            FTrailing = FCrypt.StartEncryption(FArchive.Path(), *FFolder, FName);
        }
        // The package is read back before it is called done: each entry's data as soon as the
        // package holds it, on threads of the check's own, the rest and the directory once it is
        // complete (Finish).
        if (FTrailing) {
            FCheck.Start(CheckStreams(FCrypt, FTrailing->OutputHandle(), FName),
                         [encryption = FTrailing.get()] { return encryption->Taken(); });
        }
    }

    // The archive holds the plaintext: it goes only to the private temporary folder and is
    // deleted on every path, exceptions included. Answers the number of entries.
    int Pack()
    {
        TZip zip;
        zip.SetZipName(FArchive.Path());
        zip.SetPrivateArchive(true);
        // Every chosen file goes in: entries have no folders, so files of one name from different
        // folders (or names that differ only in case) get names of their own in the package.
        zip.SetRenameDuplicates(true);
        // Each path is one item: the engine takes an item that names an existing file whole.
        zip.SetFilesList(FFiles);
        if (FProgress) {
            zip.OnProgress = [this, &zip](const std::string& name, uint64_t bytes) {
                FProgress->Advance(name, bytes);
                if (FProgress->CancelRequested()) {
                    zip.CancelTheOperation();
                }
            };
        }
        if (FTrailing) {
            zip.OnSettled = [this](uint64_t bytes) { FTrailing->Settle(bytes); };
        }
        zip.OnDataWritten = [this](const TWrittenData& data) { FCheck.Add(data); };
        // A file that changed while it was read fails the run, which names it; the writer's own
        // warning would only say it twice.
        zip.OnHandleMessage = [](TUnZip&, int messageId, const std::string& msg1, const std::string& msg2, int flags,
                                 int& answer) {
            if (messageId != ztFileSizeChanged) {
                answer = platform::UserInterface().MessageBox(msg1, msg2, flags);
            }
        };
        const int entries = zip.Zip();
        FRenamed = zip.RenamedFiles();
        FMissed = zip.MissedFiles();
        return entries;
    }

    void Abandon()
    {
        FCheck.Abandon();  // its threads ask the encryption how far it is
        FTrailing.reset(); // its work file goes first, while the archive still exists
        FArchive.Delete(); // the writer leaves no archive behind; the reservation goes too
    }

    // The rest of the archive encrypted, the package checked and renamed into place, and the verdict.
    TPackageResult Finish()
    {
        const uint64_t archiveBytes = platform::RegularFileSize(FArchive.Path());
        FCrypt.OnSealed = [this, archiveBytes](int workFile) -> std::string {
            if (!FTrailing) {
                FCheck.Start(CheckStreams(FCrypt, workFile, FName), nullptr);
            }
            const std::shared_ptr<TDecryptedStream> stream = FCrypt.OpenWritten(workFile, FName);
            if (!stream) {
                return FCrypt.LastErrorText();
            }
            return FCheck.Finish(stream, archiveBytes, [this] {
                platform::UserInterface().PumpMessages();
                return !(FProgress && FProgress->CancelRequested());
            });
        };
        if (FProgress) {
            FProgress->SetDone(FSourceBytes);
            FProgress->SetTotal(FSourceBytes + archiveBytes);
            FCrypt.OnProgress = [this](uint64_t bytes) {
                FProgress->Advance(FName, bytes);
                return !FProgress->CancelRequested();
            };
        }
        const bool encrypted =
            FTrailing ? FCrypt.FinishEncryption(*FTrailing) : FCrypt.EncryptFile(FArchive.Path(), *FFolder, FName);
        FCrypt.WorkFilePrefix.clear();
        FCrypt.OnSealed = nullptr;
        Abandon();
        // A stop asked for while the package was checked fails the check: still a cancel.
        if (FCrypt.Stopped() || (!encrypted && FProgress && FProgress->CancelRequested())) {
            return TPackageResult::Canceled;
        }
        if (!encrypted) {
            ShowPackageMessage(std::string(package_texts::EncryptFailed) + FCrypt.LastErrorText());
            return TPackageResult::Failed;
        }
        if (FProgress) {
            FProgress->Finish();
        }
        ShowPackageMessage(std::string(package_texts::Encrypted) + platform::ShownName(FShown) + RenamedText(FRenamed));
        return TPackageResult::Done;
    }

    TCryptComponent& FCrypt;
    const std::vector<std::string>& FFiles;
    std::shared_ptr<platform::TDirectoryHandle> FFolder;
    std::string FName;
    std::string FShown; // the package as the message names it
    TOperationProgress* FProgress;
    uint64_t FSourceBytes;
    TTempArchive FArchive;
    std::unique_ptr<TTrailingEncryption> FTrailing;
    TPackageCheck FCheck; // after FTrailing: its threads are stopped before the encryption goes
    std::vector<TZip::TRenamedFile> FRenamed;
    std::vector<TZip::TMissedFile> FMissed; // the files it could not pack whole
};

} // namespace

TPackageResult Encrypt(const std::string& strPassword, const std::vector<std::string>& files,
                       std::shared_ptr<platform::TDirectoryHandle> folder, const std::string& name,
                       TOperationProgress* progress, const std::string& shown)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        ShowPackageMessage(package_texts::ComponentMissing);
        return TPackageResult::ComponentMissing;
    }
    // A "\\" in a file's name would be a folder in every Windows program that opens the
    // package (and in this program's earlier packages): such a file is refused, not renamed.
    for (const std::string& file : files) {
        const std::string fileName = platform::ExtractFileName(file);
        if (fileName.find('\\') != std::string::npos) {
            ShowPackageMessage(std::string(package_texts::EncryptFailed) + package_texts::BackslashInName +
                               platform::ShownName(fileName));
            return TPackageResult::Failed;
        }
    }
    return TEncryption(*crypt, files, std::move(folder), name, shown, progress).Run(strPassword);
}

TPackageResult Encrypt(const std::string& strPassword, const std::vector<std::string>& files,
                       const std::string& strToFile, TOperationProgress* progress)
{
    // The package's folder is opened once, now: its work file and its name are made relative to
    // it, so a folder swapped for a link while the files are packed changes nothing.
    const std::string packagePath = platform::ExpandFileName(strToFile);
    auto folder = std::make_shared<platform::TDirectoryHandle>(platform::ExtractFileDir(packagePath));
    return Encrypt(strPassword, files, std::move(folder), platform::ExtractFileName(packagePath), progress, strToFile);
}
