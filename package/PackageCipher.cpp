// PackageCipher.cpp -- the package cipher and the package messages.
#include "package/PackageCipher.h"

#include "package/PackageTexts.h"
#include "platform/UserInterface.h"

void SetUpPackageCipher(TCryptComponent& crypt, const std::string& password)
{
    crypt.SetCryptAlgorithm("aes");
    crypt.SetCipherMode("cbc");
    crypt.SetKeyLength(256);
    crypt.SetHashAlgorithm("sha256");
    crypt.SetEncodedKey(crypt.Encode(crypt.HashString(password), "hex"), "hex");
    crypt.SetEncodedIV(package_texts::PackageIV, "ascii");
}

void ShowPackageMessage(const std::string& text)
{
    platform::UserInterface().MessageBox(text, package_texts::AppTitle, platform::MB_OK | platform::MB_ICONINFORMATION);
}
