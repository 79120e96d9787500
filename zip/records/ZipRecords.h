// ZipRecords.h -- the fixed parts of the ZIP records, their signatures and flag bits, read and
// written field by field in little-endian order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/records/ByteCodec.h"

// Describes the ZIP records as plain structs, with the constants needed to recognise and fill
// them. A default-constructed record already carries its signature, so a writer sets what differs
// from the defaults and calls WriteRecord, while ReadRecord overwrites the fields, signature
// included, and leaves the comparison to its caller. Signatures are stored low byte first:
// 0x04034B50 becomes the bytes 50 4B 03 04.
constexpr uint32_t LocalFileHeaderSignature = 0x04034B50;
constexpr uint32_t CentralFileHeaderSignature = 0x02014B50;
constexpr uint32_t EndOfCentralSignature = 0x06054B50;
constexpr uint32_t Zip64EndOfCentralSignature = 0x06064B50;
constexpr uint32_t Zip64EndOfCentralLocatorSignature = 0x07064B50;

// These are sizes in the file, summed from the field widths, and sizeof is no substitute: the
// local header takes 4 + 3*2 + 4*4 + 2*2 = 30 bytes, while alignment usually makes its struct 32.
constexpr size_t LocalFileHeaderSize = 30;
constexpr size_t CentralFileHeaderSize = 46;
constexpr size_t EndOfCentralSize = 22;
constexpr size_t Zip64EndOfCentralSize = 56;
constexpr size_t Zip64EndOfCentralLocatorSize = 20;
// 22 bytes of end record and the longest archive comment
constexpr size_t MaxEndOfCentralSize = EndOfCentralSize + 0xFFFF;

constexpr uint16_t GpbfEncrypted = 0x0001;
constexpr uint16_t GpbfMaximumDeflate = 0x0002;
constexpr uint16_t GpbfFastDeflate = 0x0004;
// When set, the CRC and sizes follow the entry's data in a descriptor, so the local header's own
// values can't be relied on.
constexpr uint16_t GpbfDataDescriptor = 0x0008;
constexpr uint16_t GpbfUtf8Name = 0x0800;

constexpr uint16_t ExtraZip64Tag = 0x0001;
constexpr uint16_t ExtraUnicodePathTag = 0x7075;
constexpr uint16_t ExtraWinZipAesTag = 0x9901;

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
// Takes the place of the real method in an AES entry's headers; the real one is kept in the extra
// field tagged ExtraWinZipAesTag.
constexpr uint16_t MethodWinZipAes = 99;

constexpr uint16_t VersionDefault = 20; // deflate
constexpr uint16_t VersionZip64 = 45;   // ZIP format version 4.5, zip64
constexpr uint16_t HostUtf8 = 0x0B00;   // the high byte of version_made_by for a UTF-8 name

// Markers of a field whose true value lives in a zip64 record.
constexpr uint32_t Zip64Marker32 = 0xFFFFFFFF;
// A count of exactly 65,535 can't be told from the marker, so it too belongs in the zip64 record.
constexpr uint16_t Zip64Marker16 = 0xFFFF;

struct TLocalFileHeader
{
    uint32_t Signature = LocalFileHeaderSignature;
    uint16_t version_needed_to_extract = 0;
    uint16_t general_purpose_bit_flag = 0;
    uint16_t compression_method = 0;
    uint32_t last_mod_file_date_time = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint16_t filename_length = 0;
    uint16_t extra_field_length = 0;
};

struct TCentralFileHeader
{
    uint32_t Signature = CentralFileHeaderSignature;
    uint16_t version_made_by = 0;
    uint16_t version_needed_to_extract = 0;
    uint16_t general_purpose_bit_flag = 0;
    uint16_t compression_method = 0;
    uint32_t last_mod_file_date_time = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint16_t filename_length = 0;
    uint16_t extra_field_length = 0;
    uint16_t file_comment_length = 0;
    uint16_t disk_number_start = 0;
    uint16_t internal_file_attributes = 0;
    uint32_t external_file_attributes = 0;
    uint32_t relative_offset = 0;
};

struct TEndOfCentral
{
    uint32_t ID = EndOfCentralSignature;
    uint16_t this_disk = 0;
    uint16_t start_central_disk = 0;
    uint16_t num_entries_this_disk = 0;
    uint16_t num_entries = 0;
    uint32_t size_central = 0;
    uint32_t offset_central = 0;
    uint16_t zip_comment_length = 0;
};

struct TZip64EndOfCentral
{
    uint32_t ID = Zip64EndOfCentralSignature;
    // The 56-byte record less 4 bytes of ID and 8 of this field: 56 - 12 = 44. It must grow if
    // anything is written after offset_central.
    uint64_t size = 44; // bytes after this field
    uint16_t version_made_by = VersionZip64;
    uint16_t version_needed = VersionZip64;
    uint32_t this_disk = 0;
    uint32_t start_central_disk = 0;
    uint64_t num_entries_this_disk = 0;
    uint64_t num_entries = 0;
    uint64_t size_central = 0;
    uint64_t offset_central = 0;
};

// Stands directly before the ordinary end record, so a reader that has found that one looks 20
// bytes back for this and follows its offset to the zip64 end record.
struct TZip64EndOfCentralLocator
{
    uint32_t ID = Zip64EndOfCentralLocatorSignature;
    uint32_t num_disk_start_zip64_end_central = 0;
    uint64_t offset_zip64_end_central = 0;
    // A total, not an index: disks are numbered from 0, so a single-disk archive has 1 here and 0
    // in num_disk_start_zip64_end_central.
    uint32_t num_disks = 1;
};

void ReadRecord(TByteReader& in, TLocalFileHeader& rec);
void ReadRecord(TByteReader& in, TCentralFileHeader& rec);
void ReadRecord(TByteReader& in, TEndOfCentral& rec);
void ReadRecord(TByteReader& in, TZip64EndOfCentral& rec);
void ReadRecord(TByteReader& in, TZip64EndOfCentralLocator& rec);

void WriteRecord(TByteWriter& out, const TLocalFileHeader& rec);
void WriteRecord(TByteWriter& out, const TCentralFileHeader& rec);
void WriteRecord(TByteWriter& out, const TEndOfCentral& rec);
void WriteRecord(TByteWriter& out, const TZip64EndOfCentral& rec);
void WriteRecord(TByteWriter& out, const TZip64EndOfCentralLocator& rec);
