// Encrypt.cpp -- files into a package: a temporary archive, encrypted whole into the package file.
#include "package/PackageOperations.h"

#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "package/TTempArchive.h"
#include "zip/writer/TZip.h"

TPackageResult Encrypt(const std::string& strPassword, const std::string& strOpenFiles, const std::string& strToFile)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        ShowPackageMessage(package_texts::ComponentMissing);
        return TPackageResult::ComponentMissing;
    }

    // The archive holds the plaintext: it goes only to the private temporary folder and is
    // deleted on every path, exceptions included.
    TTempArchive archive("zip");
    int entries = 0;
    {
        TZip zip;
        zip.SetZipName(archive.Path());
        zip.SetPrivateArchive(true);
        zip.SetFilesList(Split(strOpenFiles, ";"));
        entries = zip.Zip();
    }

    // A package without entries could never be opened again (decryption calls it damaged), so
    // it is a failure, not a success.
    if (entries == 0) {
        archive.Delete();
        ShowPackageMessage(std::string(package_texts::EncryptFailed) + package_texts::NothingPacked);
        return TPackageResult::Failed;
    }

    SetUpPackageCipher(*crypt, strPassword);
    const int result = crypt->EncryptFile(archive.Path(), strToFile);
    archive.Delete();
    if (result == 1) {
        ShowPackageMessage(std::string(package_texts::Encrypted) + strToFile);
        return TPackageResult::Done;
    }
    ShowPackageMessage(std::string(package_texts::EncryptFailed) + crypt->LastErrorText());
    return TPackageResult::Failed;
}
