// PackageContents.h -- looking into a package without unpacking it: its entries, and the archive test.
#pragma once

#include "package/PackageOperations.h"
#include "platform/Clock.h"

#include <cstdint>
#include <string>
#include <vector>

// One entry of the archive inside a package, as the reader reports it.
struct TPackageEntry
{
    std::string Name; // folder and file name as stored
    uint64_t Size = 0;
    uint64_t PackedSize = 0;
    int Method = 0;
    std::string MethodName; // "DEF", "STOR", ...
    platform::TClockTime Time;
    uint32_t Crc = 0;
    bool Folder = false;    // a folder entry (nothing to unpack)
    std::string Unreadable; // why the engine cannot decode it ("kryptert", "komprimert med PPMd"); "" when it can
    std::string Comment;    // the entry's comment, as text
};

// Both read the package under strPassword as its archive, decrypted as it is read; nothing is
// written anywhere.
// They show the messages of Decrypt for a missing component, a failed decryption and data that
// is no archive (Damaged), and nothing on success.

// The entries in the archive's order, from its directory alone: nothing is decoded, so an entry
// whose data is damaged, or that the engine cannot decode (Unreadable says why), is listed like
// any other. A directory that does not add up (entries lost or overlapping, see
// SoundPackageLayout) makes the package damaged, as does an archive without entries, as Decrypt
// has it. `comment`: the archive's comment, as text.
TPackageResult ListPackage(const std::string& strPassword, const std::string& strOpenFile,
                           std::vector<TPackageEntry>& entries, std::string& comment);
TPackageResult ListPackage(const std::string& strPassword, const std::string& strOpenFile,
                           std::vector<TPackageEntry>& entries);

// Decodes every entry and checks its CRC; Done only when all pass. Otherwise the message names
// each entry that cannot be read, and why (ReportUnsoundArchive). count is the number of files
// (folder entries not counted).
TPackageResult TestPackage(const std::string& strPassword, const std::string& strOpenFile, int& count);
