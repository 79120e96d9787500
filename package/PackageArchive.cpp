// PackageArchive.cpp -- the package's archive: opened decrypted as it is read, tested, and the
// message when it cannot be used.
#include "package/PackageArchive.h"

#include "package/PackageMessages.h"
#include "package/PackageTexts.h"
#include "package/TCryptComponent.h"
#include "package/TDecryptedStream.h"
#include "platform/Exception.h"
#include "platform/ShownText.h"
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

bool SoundPackageLayout(TZip& zip)
{
    try {
        return zip.CheckArchiveLayout() && !zip.ImproperZip();
    } catch (const EUserCanceled&) {
        throw;
    } catch (const platform::Exception&) {
        return false;
    }
}

std::string UnreadableEntryReason(TZip& zip, int index)
{
    if (zip.IsEncrypted(index)) {
        return package_texts::EntryEncrypted;
    }
    const int id = zip.CompressMethod(index);
    const TCompressionMethod* method = FindCompressionMethod(id);
    if (method && method->Decoder) {
        return "";
    }
    return std::string(package_texts::EntryCompressedWith) +
           (method && method->MessageName ? method->MessageName
                                          : package_texts::EntryMethodNumber + std::to_string(id));
}

namespace {

// The name of a method the engine does not decode but other writers use; any other method the
// engine does not decode reads as damage.
const char* UnreadableMethodName(int id)
{
    const TCompressionMethod* method = FindCompressionMethod(id);
    return method && !method->Decoder ? method->MessageName : nullptr;
}

// "2 filer kan ikke leses: rapport/a.txt (skadet), b.txt (komprimert med PPMd)."
std::string FaultListText(TZip& zip, const std::vector<TSkippedEntry>& faults)
{
    constexpr size_t shownNames = 10;
    std::string text = std::to_string(faults.size()) +
                       (faults.size() == 1 ? package_texts::UnreadableEntryOne : package_texts::UnreadableEntryMany);
    for (size_t i = 0; i < faults.size() && i < shownNames; ++i) {
        const int index = faults[i].Index;
        std::string why = faults[i].Reason == TSkipReason::Unsupported ? UnreadableEntryReason(zip, index) : "";
        if (why.empty()) {
            why = package_texts::SkipDamaged;
        }
        text += (i ? ", " : "") + platform::ShownName(zip.FullName(index)) + " (" + why + ")";
    }
    if (faults.size() > shownNames) {
        text += package_texts::AndMore + std::to_string(faults.size() - shownNames) + package_texts::More;
    }
    return text + ".";
}

} // namespace

TPackageResult ReportUnsoundArchive(TZip& zip, const std::vector<TSkippedEntry>* tested)
{
    std::vector<TSkippedEntry> faults;
    if (tested) {
        faults = *tested;
    } else if (SoundPackageLayout(zip)) {
        try {
            zip.TestEveryEntry();
            faults = zip.SkippedEntries();
        } catch (const EUserCanceled&) {
            throw;
        } catch (const platform::Exception&) {
            faults.clear();
        }
    }
    if (faults.empty()) {
        ShowPackageMessage(package_texts::Damaged);
        return TPackageResult::Damaged;
    }
    // Encrypted entries and the methods that other writers use make a package unreadable; an entry
    // of any other method number reads as damage, as does data that does not decode.
    bool damaged = false;
    bool encrypted = false;
    const char* method = nullptr;
    for (const TSkippedEntry& fault : faults) {
        const bool locked = fault.Reason == TSkipReason::Unsupported && zip.IsEncrypted(fault.Index);
        const char* named = fault.Reason == TSkipReason::Unsupported && !locked
                                ? UnreadableMethodName(zip.CompressMethod(fault.Index))
                                : nullptr;
        damaged = damaged || (!locked && !named);
        encrypted = encrypted || locked;
        method = method ? method : named;
    }
    const std::string list = "\n\r" + FaultListText(zip, faults);
    if (damaged) {
        ShowPackageMessage(package_texts::Damaged + list);
        return TPackageResult::Damaged;
    }
    if (encrypted) {
        ShowPackageMessage(package_texts::UnreadableEncryption + list);
    } else {
        ShowPackageMessage(std::string(package_texts::UnreadableMethodStart) + method +
                           package_texts::UnreadableMethodEnd + list);
    }
    return TPackageResult::Unreadable;
}

TPackageResult ReportUnsoundPackage(TZip& zip, const TDecryptedStream& archive,
                                    const std::vector<TSkippedEntry>* tested)
{
    if (archive.Failed()) {
        ShowPackageMessage(std::string(package_texts::DecryptFailed) + archive.ErrorText());
        return TPackageResult::Failed;
    }
    return ReportUnsoundArchive(zip, tested);
}
