// PackageArchive.cpp -- the package's archive: opened decrypted as it is read, tested, and the
// message when it cannot be used.
#include "package/PackageArchive.h"

#include "package/PackageMessages.h"
#include "package/PackageTexts.h"
#include "package/TCryptComponent.h"
#include "package/TDecryptedStream.h"
#include "platform/Exception.h"
#include "zip/extract/CompressionMethods.h"
#include "zip/writer/TZip.h"

std::shared_ptr<TDecryptedStream> OpenPackageArchive(TCryptComponent& crypt, const std::string& package)
{
    std::shared_ptr<TDecryptedStream> archive = crypt.OpenDecrypted(package);
    if (!archive) {
        ShowPackageMessage(std::string(package_texts::DecryptFailed) + crypt.LastErrorText());
    }
    return archive;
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
    } catch (const EUserCanceled&) {
        throw; // the user's stop, not damage
    } catch (const platform::Exception&) {
        return false; // the engine's exceptions, zlib's and the stream errors all derive from it
    }
}

namespace {

// The name of a method the engine does not decode but other writers use; any other method the
// engine does not decode reads as damage.
const char* UnreadableMethodName(int id)
{
    const TCompressionMethod* method = FindCompressionMethod(id);
    return method && !method->Decoder ? method->MessageName : nullptr;
}

// The message for a sound directory with entries the engine cannot decode, or "" when the
// directory itself is not sound or every entry's method is one the engine has.
std::string UnreadableEntriesMessage(TZip& zip)
{
    try {
        zip.ReadZip();
    } catch (const platform::Exception&) {
        return "";
    }
    if (zip.Count() == 0 || zip.ImproperZip() || zip.DirectoryFault()) {
        return "";
    }
    for (int i = 0; i < zip.Count(); ++i) {
        if (zip.IsEncrypted(i)) {
            return package_texts::UnreadableEncryption;
        }
    }
    for (int i = 0; i < zip.Count(); ++i) {
        if (const char* name = UnreadableMethodName(zip.CompressMethod(i))) {
            return std::string(package_texts::UnreadableMethodStart) + name + package_texts::UnreadableMethodEnd;
        }
    }
    return "";
}

} // namespace

TPackageResult ReportUnsoundArchive(TZip& zip)
{
    const std::string unreadable = UnreadableEntriesMessage(zip);
    if (unreadable.empty()) {
        ShowPackageMessage(package_texts::Damaged);
        return TPackageResult::Damaged;
    }
    ShowPackageMessage(unreadable);
    return TPackageResult::Unreadable;
}

TPackageResult ReportUnsoundPackage(TZip& zip, const TDecryptedStream& archive)
{
    if (archive.Failed()) {
        ShowPackageMessage(std::string(package_texts::DecryptFailed) + archive.ErrorText());
        return TPackageResult::Failed;
    }
    return ReportUnsoundArchive(zip);
}
