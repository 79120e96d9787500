// PackageOperations.h -- making packages from files and files from packages, without a window.
#pragma once

#include <string>
#include <vector>

// What an operation came to; the window ignores it, the command line turns it into exit codes.
enum class TPackageResult {
    Done,
    ComponentMissing,
    Failed,     // the cipher step failed, or nothing was packed
    Damaged,    // the decrypted data is no sound archive
    Incomplete, // done, but entries were left out that the user did not decline
};

// Packs the files of strOpenFiles (full paths separated by ";") into the package strToFile,
// encrypted under strPassword. Shows its own messages through the platform user interface.
// Engine exceptions other than those it handles reach the caller.
TPackageResult Encrypt(const std::string& strPassword, const std::string& strOpenFiles, const std::string& strToFile);

// Restores the files of the package strOpenFile into the folder strToFolder; an entry whose
// name is taken there gets a time-stamped name. Shows its own messages.
TPackageResult Decrypt(const std::string& strPassword, const std::string& strOpenFile, const std::string& strToFolder);

// A path in the private temporary folder that did not exist when chosen, ending in extension
// ("zip" gives ~1A2Bzip, ".zip" gives ~1A2B.zip). Each call leaves an empty ~XXXX.tmp file that
// reserves the name.
std::string GetTempFile(const std::string& extension);

// Splits at every exact occurrence of delimiter; empty items count except a last one.
std::vector<std::string> Split(const std::string& source, const std::string& delimiter);

// The file name without folder and without its last extension (".profile" gives "").
std::string ExtractFileNameEX(const std::string& fileName);

// The name the window gives a new package: folder, '/', the source's file name, time stamp, extension.
std::string PackageNameFor(const std::string& folder, const std::string& source);
