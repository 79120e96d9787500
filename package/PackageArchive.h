// PackageArchive.h -- the package's archive: opened as a stream decrypted as it is read, tested as
// a package needs, and the message when it cannot be used.
#pragma once

#include "package/PackageOperations.h"

#include <memory>
#include <string>
#include <vector>

class TCryptComponent;
class TZip;

class TDecryptedStream;

// The package's archive as a stream decrypted as it is read, with its padding checked. On failure
// shows the decryption message with the component's reason and answers nullptr.
std::shared_ptr<TDecryptedStream> OpenPackageArchive(TCryptComponent& crypt, const std::string& package);

struct TSkippedEntry;

// Shows why the archive of a package cannot be used when OpenSoundPackageArchive refused it: the
// decryption message when the package could not be read to its end (as a decryption into a file
// would have failed), else ReportUnsoundArchive's message. `tested`: the entries that failed a
// TestEveryEntry of the archive just run, so that it need not run again.
TPackageResult ReportUnsoundPackage(TZip& zip, const TDecryptedStream& archive,
                                    const std::vector<TSkippedEntry>* tested = nullptr);

// The archive's layout is sound: entries, a directory that the end record describes, local
// headers where it says and nothing overlapping, and no directory rebuilt from the local headers
// (entries can go missing that way without any CRC failing). Nothing is decoded. Engine failures
// count as unsound; the user's stop reaches the caller.
[[nodiscard]] bool SoundPackageLayout(TZip& zip);

// Why entry `index` cannot be decoded, in the words of the messages ("kryptert", "komprimert med
// PPMd"), or "" when the engine decodes it.
std::string UnreadableEntryReason(TZip& zip, int index);

// Tests the decrypted archive and reads its directory, as a package needs: sound only when every
// entry decodes with its CRC and the central directory did not have to be rebuilt from the local
// headers (entries can go missing that way without any CRC failing). Engine failures count as
// damage; the user's stop (EUserCanceled) reaches the caller. With readDirectory off, only the
// test runs.
[[nodiscard]] bool OpenSoundPackageArchive(TZip& zip, bool readDirectory = true);

// Shows why an archive that OpenSoundPackageArchive refused cannot be used, and answers which it is:
// Unreadable when its layout is sound and every entry that fails is encrypted or uses a
// compression method the engine does not decode (Deflate64, PPMd), else Damaged. With a sound
// layout every entry is tested (unless `tested` gives the failures of a test just run), and the
// message names each one that cannot be read, and why.
TPackageResult ReportUnsoundArchive(TZip& zip, const std::vector<TSkippedEntry>* tested = nullptr);
