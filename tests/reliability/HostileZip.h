// HostileZip.h -- archives assembled byte by byte, with every header field open to a wrong value,
// for the hostile-input tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reliability {

std::string Le16(uint32_t v);
std::string Le32(uint32_t v);
std::string Le64(uint64_t v);
std::string RawDeflate(const std::string& data, int level = 6);
uint32_t Crc32(const std::string& data);

// One entry. Data is stored as given (deflated first when Deflate is set); sizes and CRC follow
// from it unless a field below says otherwise. The L- and C- fields override the local or the
// central header only.
struct THostileEntry
{
    std::string Name;
    std::string Content;
    bool Deflate = false;
    uint16_t Method = 0xFFFF; // 0xFFFF: 8 when Deflate, else 0
    uint16_t Flags = 0;
    uint16_t VersionMadeBy = 20; // high byte 3 (Unix) makes ExternalAttributes' top half a mode
    uint32_t ExternalAttributes = 0x20;
    uint32_t DosDateTime = 0x50210000;
    std::string Extra; // both headers

    std::optional<std::string> LName, LExtra, CExtra;
    std::optional<uint16_t> LMethod, CMethod, LFlags;
    std::optional<uint32_t> LCrc, CCrc, LCompressed, CCompressed, LUncompressed, CUncompressed;
    std::optional<uint32_t> COffset; // the central header's local-header offset
    std::string AfterData;           // e.g. a data descriptor
    bool LocalHeader = true;         // false: no local header or data of its own (the central entry points elsewhere)
};

THostileEntry Entry(std::string name, std::string content, bool deflate = false);

// An archive: optional bytes before it, the entries, the central directory (after the entries,
// or before them with CentralFirst), the end record and an optional comment.
struct THostileZip
{
    std::string Prefix;
    std::vector<THostileEntry> Entries;
    bool CentralFirst = false;
    std::string Comment;
    std::optional<uint16_t> EndCount, EndCommentLength, EndDisk;
    std::optional<uint32_t> EndOffset, EndSize;
    std::string BeforeEnd; // between the central directory and the end record (zip64 records)
    std::string Suffix;    // after the end record and its comment

    std::string Build() const;
};

} // namespace reliability
