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
};

// Both read the package under strPassword as its archive, decrypted as it is read; nothing is
// written anywhere.
// They show the messages of Decrypt for a missing component, a failed decryption and data that
// is no archive (Damaged), and nothing on success.

// The entries in the archive's order. An archive without entries counts as damaged, as Decrypt
// has it.
TPackageResult ListPackage(const std::string& strPassword, const std::string& strOpenFile,
                           std::vector<TPackageEntry>& entries);

// Decodes every entry and checks its CRC (CheckArchive); Done only when all pass. count is the
// number of entries.
TPackageResult TestPackage(const std::string& strPassword, const std::string& strOpenFile, int& count);
