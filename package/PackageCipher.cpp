// PackageCipher.cpp -- the package cipher and the package messages.
#include "package/PackageCipher.h"

#include "package/PackageTexts.h"
#include "platform/Files.h"
#include "platform/Stream.h"
#include "platform/UserInterface.h"
#include "zip/writer/TZip.h"

#include <openssl/crypto.h>

void SetUpPackageCipher(TCryptComponent& crypt, const std::string& password)
{
    crypt.SetCryptAlgorithm("aes");
    crypt.SetCipherMode("cbc");
    crypt.SetKeyLength(256);
    crypt.SetHashAlgorithm("sha256");
    // The digest is the key: neither it nor its hex form stays in memory once the cipher has it.
    std::string digest = crypt.HashString(password);
    std::string hex = crypt.Encode(digest, "hex");
    crypt.SetEncodedKey(hex, "hex");
    OPENSSL_cleanse(digest.data(), digest.size());
    OPENSSL_cleanse(hex.data(), hex.size());
    crypt.SetEncodedIV(package_texts::PackageIV, "ascii");
}

void ShowPackageMessage(const std::string& text)
{
    platform::UserInterface().MessageBox(text, package_texts::AppTitle, platform::MB_OK | platform::MB_ICONINFORMATION);
}

bool DecryptPackageInto(TCryptComponent& crypt, const std::string& package, const std::string& archive)
{
    if (crypt.DecryptFile(package, archive) == 1) {
        return true;
    }
    platform::DeleteFile(archive);
    ShowPackageMessage(std::string(package_texts::DecryptFailed) + crypt.LastErrorText());
    return false;
}

bool OpenSoundPackageArchive(TZip& zip, bool readDirectory)
{
    try {
        // ImproperZip is asked before ReadZip, which clears it.
        const bool sound = zip.CheckArchive() && !zip.ImproperZip();
        if (sound && readDirectory) {
            zip.ReadZip();
        }
        return sound;
    } catch (const platform::Exception&) {
        return false; // the engine's exceptions, zlib's and the stream errors all derive from it
    }
}
