// PackageOperations.h -- making packages from files and files from packages, without a window.
#pragma once

#include "platform/Reservation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOperationProgress;
namespace platform {
class TDirectoryHandle;
}

// What an operation came to; the window ignores it, the command line turns it into exit codes.
enum class TPackageResult {
    Done,
    ComponentMissing,
    Failed,     // the cipher step failed, or nothing was packed
    Damaged,    // the decrypted data is no sound archive
    Unreadable, // a sound archive whose entries use a method or an encryption the engine does not decode
    Canceled,   // stopped through the progress's Cancel; nothing it made is left, nothing shown
    Incomplete, // done, but entries were left out that the user did not decline
};

// Packs the files (full paths, each taken whole: a ";" in a name is part of it) into the package
// strToFile, encrypted under strPassword; the package's folder is opened once, at the start. A file
// whose name equals an earlier one's (ignoring case) goes in as name_2.ext, name_3.ext ..., and the
// message names it. A file it cannot pack whole (missing, no regular file, unreadable, changed
// while read) fails the run with nothing made, and the message names each such file and why; a
// hidden file named is packed like any other. Shows its own messages through the platform user
// interface, a failing disk's too, in the program's words. With a progress, reports the bytes of
// each stage there and stops when it is cancelled.
TPackageResult Encrypt(const std::string& strPassword, const std::vector<std::string>& files,
                       const std::string& strToFile, TOperationProgress* progress = nullptr);
// The same into the package `name` in a folder the caller opened once (OpenDestination); the
// message names the package `shown`, or the folder's path and the name when that is empty.
TPackageResult Encrypt(const std::string& strPassword, const std::vector<std::string>& files,
                       std::shared_ptr<platform::TDirectoryHandle> folder, const std::string& name,
                       TOperationProgress* progress = nullptr, const std::string& shown = {});
// The same with the paths in one text, separated by ";" (for names that hold none).
TPackageResult Encrypt(const std::string& strPassword, const std::string& strOpenFiles, const std::string& strToFile);

// Restores the files of the package strOpenFile into the folder strToFolder, opened once; an entry
// whose name is taken there (before the run or by an earlier entry of it) gets a time-stamped name,
// and the next number after the stamp while that is taken too, and the closing message names each
// such file with its new name. Nothing is replaced and nothing is asked. Shows its own messages.
// A cancelled run removes the files it made, known by their inodes,
// and nothing else; the files that were in the folder before stay as they were.
TPackageResult Decrypt(const std::string& strPassword, const std::string& strOpenFile, const std::string& strToFolder,
                       TOperationProgress* progress = nullptr);
// The same into a folder the caller opened once (OpenDestination): everything the run does there
// goes through that descriptor, never through the folder's path. A cancel, damage, a failing disk
// and a package that changes while it is read all take back what the run made.
TPackageResult Decrypt(const std::string& strPassword, const std::string& strOpenFile,
                       std::shared_ptr<platform::TDirectoryHandle> folder, TOperationProgress* progress = nullptr);

// A temporary name and the reservation that holds it.
struct TTempName
{
    std::string Path;
    std::unique_ptr<platform::TReservation> Reservation; // ~XXXX.tmp beside Path, locked
};
// A path in the private temporary folder that did not exist when chosen, ending in extension
// ("zip" gives ~1A2Bzip, ".zip" gives ~1A2B.zip), reserved by the ~XXXX.tmp file beside it, which
// is locked before any other run can see it and for as long as the answer's reservation lives.
// `room`: the bytes the file will hold, when known (see PrivateTempFolder).
TTempName GetTempFile(const std::string& extension, uint64_t room = 0);
// The first character of every name GetTempFile reserves.
inline constexpr const char* TempNamePrefix = "~";

// Splits at every exact occurrence of delimiter; empty items count except a last one.
std::vector<std::string> Split(const std::string& source, const std::string& delimiter);

// The file name without folder and without its last extension (".profile" gives "").
std::string ExtractFileNameEX(const std::string& fileName);

// The name the window gives a new package: folder, '/', the source's file name, time stamp, extension.
// A name that would pass the folder's name limit is cut before the source's own extension.
std::string PackageNameFor(const std::string& folder, const std::string& source);
// The file name alone, for a folder whose names may be nameMax bytes long.
std::string PackageFileName(const std::string& source, size_t nameMax);
