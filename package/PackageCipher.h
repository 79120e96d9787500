// PackageCipher.h -- the cipher set-up that every package shares.
#pragma once

#include "package/PackageOperations.h"
#include "package/TCryptComponent.h"

#include <string>

// AES-256-CBC, the key the SHA-256 digest of the password, the program's fixed IV.
void SetUpPackageCipher(TCryptComponent& crypt, const std::string& password);

// Shows a package message: an information box with one OK button.
void ShowPackageMessage(const std::string& text);

class TZip;

// Decrypts the package into the temporary archive. On failure shows the decryption message
// (not when the component's progress stopped it),
// deletes whatever the component left there, and answers false.
[[nodiscard]] bool DecryptPackageInto(TCryptComponent& crypt, const std::string& package, const std::string& archive);

// Tests the decrypted archive and reads its directory, as a package needs: sound only when every
// entry decodes with its CRC and the central directory did not have to be rebuilt from the local
// headers (entries can go missing that way without any CRC failing). Engine failures count as
// damage; the user's stop (EUserCanceled) reaches the caller. With readDirectory off, only the
// test runs.
[[nodiscard]] bool OpenSoundPackageArchive(TZip& zip, bool readDirectory = true);

// Shows why an archive that OpenSoundPackageArchive refused cannot be used, and answers which it is:
// Unreadable when its directory is sound but an entry is encrypted or uses a compression method
// the engine does not decode (BZip2, LZMA, Deflate64, Zstandard, XZ, PPMd), else Damaged.
TPackageResult ReportUnsoundArchive(TZip& zip);
