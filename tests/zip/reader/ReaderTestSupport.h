// ReaderTestSupport.h -- archives built by peer tools, byte patches, tree snapshots and zipinfo parsing for the
// reader and extractor tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace reader_test {

// Runs a Python body with `z` an open zipfile.ZipFile(path, 'w') and `zipfile`, `os`, `time` imported;
// the archive is closed afterwards. Fails the test when Python fails.
void MakePyZip(const std::string& path, const std::string& body);

// One entry of an archive built in the test itself (for cases that need no peer as oracle).
struct TTestEntry
{
    std::string Name;
    std::string Data;
    bool Deflate = false;
    uint32_t DosDateTime = 0x50210000; // 1 January 2020, 00:00:00
    uint32_t ExternalAttributes = 0x20;
};
// A plain archive: local headers with their data, the central directory in the same order, the end record.
void WriteTestZip(const std::string& path, const std::vector<TTestEntry>& entries);

// Byte surgery on a file.
void PatchBytes(const std::string& path, uint64_t offset, const std::string& bytes);
void TruncateFile(const std::string& path, uint64_t size);
uint64_t FindBytes(const std::string& path, const std::string& needle, uint64_t from = 0); // UINT64_MAX: none
// Offset of the k-th central header (0-based).
uint64_t CentralHeader(const std::string& path, int k);
std::string U32Le(uint32_t v);
std::string U16Le(uint16_t v);

// Every path under root (relative, folders with a final '/') with the SHA-256 of each regular file, the
// target of each link, and the mode bits; a before/after pair shows what a run changed.
std::map<std::string, std::string> SnapshotTree(const std::string& root);

// One central directory entry as `zipinfo -v` reports it.
struct TZipinfoEntry
{
    std::string Name;
    std::string DosDateTime; // "2024 Mar 05 14:03:22"
    uint32_t Crc = 0;
    uint64_t CompressedSize = 0;
    uint64_t UncompressedSize = 0;
    uint32_t ExternalAttributes = 0; // Unix mode << 16 | MS-DOS attributes
};
std::vector<TZipinfoEntry> Zipinfo(const std::string& archive);

// The local date-time of a clock time in zipinfo's form.
std::string ZipinfoDate(int64_t unixTime);

} // namespace reader_test
