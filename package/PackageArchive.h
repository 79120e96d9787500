// PackageArchive.h -- the package's archive: opened as a stream decrypted as it is read, tested as
// a package needs, and the message when it cannot be used.
#pragma once

#include "package/PackageOperations.h"

#include <memory>
#include <string>

class TCryptComponent;
class TZip;

class TDecryptedStream;

// The package's archive as a stream decrypted as it is read, with its padding checked. On failure
// shows the decryption message with the component's reason and answers nullptr.
std::shared_ptr<TDecryptedStream> OpenPackageArchive(TCryptComponent& crypt, const std::string& package);

// Shows why the archive of a package cannot be used when OpenSoundPackageArchive refused it: the
// decryption message when the package could not be read to its end (as a decryption into a file
// would have failed), else ReportUnsoundArchive's message.
TPackageResult ReportUnsoundPackage(TZip& zip, const TDecryptedStream& archive);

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
