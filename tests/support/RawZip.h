// RawZip.h -- ZIP archives laid out byte by byte by a Python script: any method (compressed by
// Python's own modules, by the zstd program, or stored as given), host, flag, attribute, date,
// comment, and data in front of the archive. For the tests that need what no archiver writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct TRawEntry
{
    std::string Name;               // the stored bytes
    std::string Data;               // the entry's content
    int Method = 8;                 // 0, 8, 12 (bz2), 14 (lzma, the ZIP header and an end marker), 93 (zstd), 95 (xz);
                                    // any other number stores Data under that number (so it cannot be decoded)
    int Pieces = 1;                 // 12, 93, 95: the data compressed in this many streams, one after another
    uint16_t Flags = 0;             // or-ed into the general-purpose flags (bit 11 is the UTF-8 name)
    int Host = 3;                   // the high byte of version made by
    int Version = 20;               // its low byte
    uint32_t External = 0x81A40000; // rw-r--r-- file
    uint32_t DosDateTime = 0x58210000; // 2024-01-01 00:00:00
    std::string Comment;
    bool BadCrc = false;     // the stored CRC is one off
    int CutCompressed = 0;   // bytes cut off the end of the compressed data
    bool FlipMiddle = false; // the middle byte of the compressed data changed
};

struct TRawArchive
{
    std::vector<TRawEntry> Entries;
    std::string Comment;
    std::string Stub;            // bytes in front of the archive, as a self-extractor has
    bool OffsetsFromStub = true; // the offsets count from the start of the file (zip -A), else from the archive
};

// Writes the archive to path; answers "" or what went wrong.
std::string WriteRawZip(const std::string& path, const TRawArchive& archive);

// The package of an archive: AES-256-CBC under SHA-256 of the password, the fixed IV (openssl).
// Answers "" or what went wrong.
std::string EncryptAsPackage(const std::string& archive, const std::string& password, const std::string& package);

} // namespace testing_support
