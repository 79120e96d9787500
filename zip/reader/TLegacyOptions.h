// TLegacyOptions.h -- the reader's and the writer's properties that this engine never acts on.
#pragma once

#include <cstdint>
#include <string>

#include "zip/directory/ArchiveModes.h"
#include "zip/records/EncryptionStrength.h"

enum TBlockMode {
    bmStandard,
    bmClassic,
};

// Multi-disk output; kept in step with the reader's fields, never used for writing here.
struct TMultiZipInfo
{
    TMultiMode MultiMode = mmNone;
    int64_t BlockSize = 1457600;
    bool CheckDiskLabels = true;
    bool WriteDiskLabels = true;
};

// Kept so that code written against the engine's full set of properties still compiles and
// reads back what it set: no archive is encrypted, spanned, split into blocks or packed with
// stored paths here, so nothing in the engine reads these values.
struct TLegacyOptions
{
    std::string Password;
    bool CheckDiskLabels = true;
    TBlockMode BlockMode = bmStandard;
    bool EncryptBeforeCompress = false;
    int BufferLength = 0;
    bool StorePaths = false;
    bool RelativePaths = false;
    bool StoreVolumes = false;
    bool ResetArchiveBitOnZip = false;
    std::string TempPath;
    TEncryptionStrength EncryptStrength = esPKStandard;
    TMultiZipInfo MultiZipInfo;
};
