// ZipRecords.cpp -- the fixed parts of the ZIP records, field by field in file order.
#include "zip/records/ZipRecords.h"

// Moves the fixed part of each ZIP record between a byte stream and its struct, one integer at a
// time, so the padding of a struct never reaches the file. Each ReadRecord overload has a
// WriteRecord twin with the same fields, widths and order, and the two must change together: one
// wrong width shifts the fields after it. Values pass through as they stand; checking signatures,
// resolving zip64 markers and handling the variable parts, such as names, are left to the caller.
void ReadRecord(TByteReader& in, TLocalFileHeader& rec)
{
    rec.Signature = in.U32();
    rec.version_needed_to_extract = in.U16();
    rec.general_purpose_bit_flag = in.U16();
    rec.compression_method = in.U16();
    rec.last_mod_file_date_time = in.U32();
    rec.crc32 = in.U32();
    rec.compressed_size = in.U32();
    rec.uncompressed_size = in.U32();
    rec.filename_length = in.U16();
    rec.extra_field_length = in.U16();
}

// The extra version_made_by puts the fields from version_needed_to_extract to extra_field_length
// two bytes later than in the local header: the date and time start at byte 12 instead of 10.
void ReadRecord(TByteReader& in, TCentralFileHeader& rec)
{
    rec.Signature = in.U32();
    rec.version_made_by = in.U16();
    rec.version_needed_to_extract = in.U16();
    rec.general_purpose_bit_flag = in.U16();
    rec.compression_method = in.U16();
    rec.last_mod_file_date_time = in.U32();
    rec.crc32 = in.U32();
    rec.compressed_size = in.U32();
    rec.uncompressed_size = in.U32();
    rec.filename_length = in.U16();
    rec.extra_field_length = in.U16();
    rec.file_comment_length = in.U16();
    rec.disk_number_start = in.U16();
    rec.internal_file_attributes = in.U16();
    rec.external_file_attributes = in.U32();
    rec.relative_offset = in.U32();
}

void ReadRecord(TByteReader& in, TEndOfCentral& rec)
{
    rec.ID = in.U32();
    rec.this_disk = in.U16();
    rec.start_central_disk = in.U16();
    rec.num_entries_this_disk = in.U16();
    rec.num_entries = in.U16();
    rec.size_central = in.U32();
    rec.offset_central = in.U32();
    rec.zip_comment_length = in.U16();
}

void ReadRecord(TByteReader& in, TZip64EndOfCentral& rec)
{
    rec.ID = in.U32();
    // Kept but not used to bound the reads: this overload consumes 56 bytes whatever the value, so
    // a record that announces more leaves its further bytes unread in the stream.
    rec.size = in.U64();
    rec.version_made_by = in.U16();
    rec.version_needed = in.U16();
    rec.this_disk = in.U32();
    rec.start_central_disk = in.U32();
    rec.num_entries_this_disk = in.U64();
    rec.num_entries = in.U64();
    rec.size_central = in.U64();
    rec.offset_central = in.U64();
}

void ReadRecord(TByteReader& in, TZip64EndOfCentralLocator& rec)
{
    rec.ID = in.U32();
    rec.num_disk_start_zip64_end_central = in.U32();
    rec.offset_zip64_end_central = in.U64();
    rec.num_disks = in.U32();
}

void WriteRecord(TByteWriter& out, const TLocalFileHeader& rec)
{
    out.U32(rec.Signature);
    out.U16(rec.version_needed_to_extract);
    out.U16(rec.general_purpose_bit_flag);
    out.U16(rec.compression_method);
    out.U32(rec.last_mod_file_date_time);
    out.U32(rec.crc32);
    out.U32(rec.compressed_size);
    out.U32(rec.uncompressed_size);
    // Both lengths must already equal the byte counts of the name and extra field that follow,
    // since a reader finds the entry's data by adding them to the 30 fixed bytes.
    out.U16(rec.filename_length);
    out.U16(rec.extra_field_length);
}

void WriteRecord(TByteWriter& out, const TCentralFileHeader& rec)
{
    out.U32(rec.Signature);
    out.U16(rec.version_made_by);
    out.U16(rec.version_needed_to_extract);
    out.U16(rec.general_purpose_bit_flag);
    out.U16(rec.compression_method);
    out.U32(rec.last_mod_file_date_time);
    out.U32(rec.crc32);
    out.U32(rec.compressed_size);
    out.U32(rec.uncompressed_size);
    out.U16(rec.filename_length);
    out.U16(rec.extra_field_length);
    out.U16(rec.file_comment_length);
    out.U16(rec.disk_number_start);
    out.U16(rec.internal_file_attributes);
    out.U32(rec.external_file_attributes);
    // The slot has 32 bits: for a larger offset the caller must put Zip64Marker32 here and the
    // true value in the zip64 extra field.
    out.U32(rec.relative_offset);
}

void WriteRecord(TByteWriter& out, const TEndOfCentral& rec)
{
    out.U32(rec.ID);
    out.U16(rec.this_disk);
    out.U16(rec.start_central_disk);
    out.U16(rec.num_entries_this_disk);
    out.U16(rec.num_entries);
    out.U32(rec.size_central);
    out.U32(rec.offset_central);
    out.U16(rec.zip_comment_length);
}

void WriteRecord(TByteWriter& out, const TZip64EndOfCentral& rec)
{
    out.U32(rec.ID);
    out.U64(rec.size);
    out.U16(rec.version_made_by);
    out.U16(rec.version_needed);
    out.U32(rec.this_disk);
    out.U32(rec.start_central_disk);
    out.U64(rec.num_entries_this_disk);
    out.U64(rec.num_entries);
    out.U64(rec.size_central);
    out.U64(rec.offset_central);
}

void WriteRecord(TByteWriter& out, const TZip64EndOfCentralLocator& rec)
{
    out.U32(rec.ID);
    out.U32(rec.num_disk_start_zip64_end_central);
    out.U64(rec.offset_zip64_end_central);
    out.U32(rec.num_disks);
}
