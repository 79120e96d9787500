// PackageCipher.cpp -- the package cipher.
#include "package/PackageCipher.h"

#include "package/PackageTexts.h"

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
