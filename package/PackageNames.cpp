// PackageNames.cpp -- temporary names, list splitting and the name parts of packages and entries.
#include "package/PackageOperations.h"

#include "package/PackageTexts.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/TempFolder.h"
#include "platform/UniqueNames.h"
#include "platform/WorkFileNames.h"

#include <cerrno>

namespace {

// Makes ~XXXX.tmp, locked, in the folder, as the Windows temporary-name call makes its file. Four
// hexadecimal digits give the short names users know; once those are crowded out by old
// reservation files, eight digits keep the search short. Null when the folder is gone (another run
// removed a fresh folder it had left empty).
std::unique_ptr<platform::TReservation> ReserveTempName(const std::string& folder)
{
    return platform::TReservation::Create(folder, 4096, [&](int attempt) {
        const std::string unique = attempt < 2048 ? platform::UniqueDigits(4, platform::TUniqueDigits::UpperUnpadded)
                                                  : platform::UniqueDigits(8);
        return TempNamePrefix + unique + platform::ReservationExtension;
    });
}

} // namespace

TTempName GetTempFile(const std::string& extension, uint64_t room)
{
    for (int vanished = 0;;) {
        const std::string folder = platform::PrivateTempFolder(room);
        std::unique_ptr<platform::TReservation> reservation = ReserveTempName(folder);
        if (!reservation) {
            if (++vanished == 10) {
                throw platform::Exception("Cannot create a temporary file in \"" + folder + "\". " +
                                          platform::ErrnoText(ENOENT));
            }
            continue; // the folder went meanwhile: the next one is made
        }
        // Everything from the last point of the file name on is replaced by the extension.
        const std::string& reserved = reservation->Path();
        const size_t dot = reserved.rfind('.');
        std::string result = reserved.substr(0, dot) + extension;
        if (!platform::PathExists(result)) {
            return {std::move(result), std::move(reservation)};
        }
    }
}

std::vector<std::string> Split(const std::string& source, const std::string& delimiter)
{
    std::vector<std::string> items;
    std::string piece;
    size_t pos = 0;
    while (pos < source.size()) {
        if (!delimiter.empty() && source.compare(pos, delimiter.size(), delimiter) == 0) {
            items.push_back(piece);
            piece.clear();
            pos += delimiter.size();
        } else {
            piece.push_back(source[pos]);
            ++pos;
        }
    }
    if (!piece.empty()) {
        items.push_back(piece);
    }
    return items;
}

std::string ExtractFileNameEX(const std::string& fileName)
{
    const size_t last = fileName.find_last_of("./");
    std::string cut = fileName;
    if (last != std::string::npos && fileName[last] == '.') {
        cut = fileName.substr(0, last);
    }
    return platform::ExtractFileName(cut);
}

std::string PackageNameFor(const std::string& folder, const std::string& source)
{
    // The folder's name limit (255 bytes where it cannot be asked).
    return folder + "/" + PackageFileName(source, platform::FolderNameMax(folder.empty() ? "/" : folder));
}

std::string PackageFileName(const std::string& source, size_t max)
{
    const std::string name = platform::ExtractFileName(source);
    const std::string tail = platform::TimeStamp(platform::Now()) + package_texts::PackageExtension;
    // A long name is cut before its own extension, on a UTF-8 character boundary, and keeps the
    // stamp and ".zervalarkot".
    if (name.size() + tail.size() <= max || tail.size() >= max) {
        return name + tail;
    }
    std::string ext = platform::ExtractFileExt(name);
    if (ext.size() > (max - tail.size()) / 2) {
        ext.clear(); // an extension that long is no extension worth keeping
    }
    size_t keep = max - tail.size() - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return name.substr(0, keep) + ext + tail;
}
